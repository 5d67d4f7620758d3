/// The provider of each configured host: a built-in or user profile, or an
/// API adapter, named by "Provider<n>" or "[Dyndns] Provider". A host
/// without one (or with "dyndns2") goes by its update URL as it always has.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "u_tools/providers/provider.h"
#include "velmor/settings.h"

namespace velmor {

/// The exit code of an answer that the host's provider profile does not
/// recognise.
inline constexpr int32_t kExitAnswerNotUnderstood = 10;

struct HostProvider {
  std::unique_ptr<u_tools::providers::Provider> provider;  // null: dyndns2
  std::optional<std::string> problem;  // why the host cannot be sent, for standard error
};

/// The provider of host `index`. An unknown name or a profile that cannot be
/// used gives a problem that names the key ("[Hosts] Provider2",
/// "[Provider:NAME] Good", ...) and, for an unknown name, the known ones.
HostProvider ResolveHostProvider(const UpdateSettings& settings, const HostEntries& hosts,
                                 size_t index);

/// True when some host's record is looked up at the DNS server: a host whose
/// provider is not an API that reads the record itself, or no host at all.
bool NeedsDnsServer(const HostEntries& hosts);

/// Sets the request identity of every host whose provider resolves, so that
/// its state record is found (see HostEntries::RequestIdentity).
void SetRequestIdentities(const UpdateSettings& settings, HostEntries& hosts);

}  // namespace velmor
