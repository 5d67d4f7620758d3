// Randomness from the kernel (getrandom, the same source as /dev/urandom).
#include <sys/random.h>

#include <cerrno>
#include <string>

#include "platform/error.h"
#include "platform/os/random.h"
#include "platform/os/system_reason-posix.h"

namespace platform {

uint16_t RandomU16() {
  uint8_t bytes[2] = {0, 0};
  size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error(kind::kOsError, "The system's randomness is not available (getrandom: " +
                                      posix::SystemReason(errno) + ")");
    }
    filled += static_cast<size_t>(got);
  }
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace platform
