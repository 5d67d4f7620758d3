// Randomness from the system's preferred generator (BCryptGenRandom).
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "platform/error.h"
#include "platform/os/random.h"

namespace platform {

uint16_t RandomU16() {
  UCHAR bytes[2] = {0, 0};
  NTSTATUS status = BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    // The generator reports an NTSTATUS, which has no system text of its own.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw Error(kind::kOsError,
                "The system's randomness is not available (BCryptGenRandom: status " +
                    std::string(code) + ")");
  }
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace platform
