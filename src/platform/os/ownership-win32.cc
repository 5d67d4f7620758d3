#include "platform/os/ownership.h"

namespace platform {

// A file's access list, not an owner, decides who may read it here.
std::optional<FileOwners> OwnersOf(const FileLocation&) { return std::nullopt; }

}  // namespace platform
