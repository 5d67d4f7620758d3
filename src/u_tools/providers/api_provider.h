/// The API providers (cloudflare, digitalocean, route53) as the host update
/// sees a provider: the record is read from the provider first (FindRecord),
/// and only the families whose record differs are changed (Update).
#pragma once

#include <memory>
#include <string_view>

#include "u_tools/providers/profile.h"
#include "u_tools/providers/provider.h"

namespace u_tools::providers {

/// The provider `name` ("cloudflare", "digitalocean" or "route53"); its base address is the
/// "Url" of `user_keys` when it has one, else the API's own. Raises
/// platform::Error (kProfileErrorKind) for a user key other than "Url".
/// Providers of the same API and base address share what they found in this
/// run (Cloudflare's zone ids).
std::unique_ptr<Provider> MakeApiProvider(std::string_view name, const ProfileKeys& user_keys);

}  // namespace u_tools::providers
