// The clock's parts that every system shares.
#include <chrono>

#include "platform/os/clock.h"

namespace platform {

int64_t NowUtcSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace platform
