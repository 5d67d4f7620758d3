// Placeholder until the HTTP client lands.
#include "u_tools/public_address.h"

#include "platform/error.h"

namespace u_tools {
std::string FetchUrlText(const std::string&) {
  throw platform::Error("ENotImplemented", "not built yet");
}
}  // namespace u_tools
