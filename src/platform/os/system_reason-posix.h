/// The system's words for an error number (errno) on POSIX systems.
#pragma once

#include <string>
#include <system_error>

namespace platform::posix {

/// "No such file or directory" for ENOENT, and so on.
inline std::string SystemReason(int error_number) {
  return std::generic_category().message(error_number);
}

}  // namespace platform::posix
