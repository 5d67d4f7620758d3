/// The providers whose update takes more than one request or a signature:
/// each is code of its own, one file per API in this folder, listed here.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "u_tools/providers/provider.h"

namespace u_tools::providers {

struct ApiAdapter {
  std::string_view name;
  /// Makes the provider; `user_keys` are those of the user's
  /// "[Provider:NAME]" section (an adapter may take its Url from there).
  std::unique_ptr<Provider> (*make)(const ProfileKeys& user_keys);
};

/// Every API adapter, in the order "velmor --providers" lists them.
const std::vector<ApiAdapter>& ApiAdapters();

}  // namespace u_tools::providers
