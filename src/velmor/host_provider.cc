/*
 * Turns the provider name configured for a host into a usable provider object or a text saying why
 * there is none, and answers two questions about the whole host list. ResolveHostProvider does the
 * lookup for one host. SetRequestIdentities repeats it for every host and stores the identities in
 * the entries, while NeedsDnsServer compares names only and builds no provider.
 */
#include "velmor/host_provider.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/text_encoding.h"
#include "u_tools/providers/api_adapters.h"
#include "u_tools/providers/builtin_profiles.h"

namespace velmor {

namespace {

namespace providers = u_tools::providers;

// Every name a host may give: the built-in profiles, then the APIs.
std::string KnownNames() {
  std::string names;
  for (const std::string& name : providers::BuiltinProfileNames()) {
    names += (names.empty() ? "" : ", ") + name;
  }
  for (const providers::ApiAdapter& adapter : providers::ApiAdapters()) {
    names += ", " + std::string(adapter.name);
  }
  return names;
}

}  // namespace

HostProvider ResolveHostProvider(const UpdateSettings& settings, const HostEntries& hosts,
                                 size_t index) {
  HostProvider resolved;
  const std::string& name = hosts.providers[index];
  // Both fields stay empty here: no provider and no problem together mean the plain update URL is
  // used.
  if (providers::IsDyndns2(name)) return resolved;
  const std::string& key = hosts.provider_keys[index];
  try {
    resolved.provider = providers::MakeProvider(name, settings.ProviderSection(name));
    if (!resolved.provider) {
      resolved.problem = key + " names the provider \"" + name +
                         "\", which is neither built in nor a [Provider:" + name +
                         "] section; the known names: " + KnownNames();
    }
  } catch (const platform::Error& error) {
    // An unusable profile becomes text in the result, so the caller can go on with its other
    // hosts.
    resolved.problem = "[Provider:" + name + "] " + error.message();
  }
  return resolved;
}

bool NeedsDnsServer(const HostEntries& hosts) {
  if (hosts.size() == 0) return true;
  for (size_t i = 0; i < hosts.size(); ++i) {
    // A host of an API provider reads its record from the provider.
    const bool reads_record = std::ranges::any_of(
        providers::ApiAdapters(), [&](const providers::ApiAdapter& adapter) {
          return platform::EqualsIgnoringAsciiCase(adapter.name, hosts.providers[i]);
        });
    // One such host is enough; the remaining hosts need no look.
    if (!reads_record) return true;
  }
  return false;
}

void SetRequestIdentities(const UpdateSettings& settings, HostEntries& hosts) {
  for (size_t i = 0; i < hosts.size(); ++i) {
    const HostProvider resolved = ResolveHostProvider(settings, hosts, i);
    // A host that does not resolve keeps the identity its entry already had.
    if (resolved.provider) hosts.request_identities[i] = resolved.provider->Identity();
  }
}

}  // namespace velmor
