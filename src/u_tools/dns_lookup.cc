// Placeholder until the DNS client lands.
#include "u_tools/dns_lookup.h"

#include "platform/error.h"

namespace u_tools {
std::string LookupHostAddress(const std::string&, const std::string&) {
  throw platform::Error("ENotImplemented", "not built yet");
}
}  // namespace u_tools
