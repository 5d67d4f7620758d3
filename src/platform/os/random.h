/// Unpredictable numbers from the operating system's randomness, for values
/// that an off-path sender must not guess (the DNS query ID). Raises EOSError
/// with the system's reason when no randomness can be had.
#pragma once

#include <cstdint>

namespace platform {

uint16_t RandomU16();

}  // namespace platform
