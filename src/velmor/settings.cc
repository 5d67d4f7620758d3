// Placeholder until the INI facility lands.
#include "velmor/settings.h"

namespace velmor {
void LoadSettings(const std::string&, UpdateSettings&, HostEntries&) {}
}  // namespace velmor
