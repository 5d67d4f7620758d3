// The directory lock's parts that every system shares.
#include "platform/os/file_lock.h"

namespace platform {

std::string DirectoryLock::WaitedTooLong(std::chrono::milliseconds max_wait) {
  return "another run held the lock for " + std::to_string(max_wait.count() / 1000) + " s";
}

}  // namespace platform
