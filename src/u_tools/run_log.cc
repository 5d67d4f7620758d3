// Placeholder until the run log lands.
#include "u_tools/run_log.h"

namespace u_tools {
void AppendLogLine(const std::string&, const std::string&) {}
}  // namespace u_tools
