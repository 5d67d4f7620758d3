/*
 * Keeps the fixed table that pairs each API provider's name with a function that builds it through
 * MakeApiProvider.
 */
#include "u_tools/providers/api_adapters.h"

#include "u_tools/providers/api_provider.h"

namespace u_tools::providers {

namespace {

// The name is a template argument because a plain function pointer can carry no captured state.
template <const char* kName>
std::unique_ptr<Provider> Make(const ProfileKeys& user_keys) {
  return MakeApiProvider(kName, user_keys);
}

constexpr char kCloudflare[] = "cloudflare";
constexpr char kDigitalOcean[] = "digitalocean";
constexpr char kRoute53[] = "route53";

}  // namespace

const std::vector<ApiAdapter>& ApiAdapters() {
  static const std::vector<ApiAdapter> adapters = {
      {kCloudflare, &Make<kCloudflare>},
      {kDigitalOcean, &Make<kDigitalOcean>},
      {kRoute53, &Make<kRoute53>},
  };
  return adapters;
}

}  // namespace u_tools::providers
