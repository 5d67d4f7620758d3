// The directory lock on POSIX: flock(LOCK_EX) on a descriptor of the
// directory itself, so no lock file is made. The lock belongs to the open
// file description and ends when the descriptor is closed, also when the
// process dies.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/os/file_lock.h"
#include "platform/os/files.h"
#include "platform/os/system_reason-posix.h"

namespace platform {

DirectoryLock::~DirectoryLock() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

std::optional<std::string> DirectoryLock::Acquire(const Directory& directory,
                                                  const std::string& /*lock_file_path*/,
                                                  std::chrono::milliseconds max_wait) {
  // A descriptor of its own, so that closing it ends the lock and nothing else.
  int fd = openat(directory.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return posix::SystemReason(errno);
  const auto deadline = std::chrono::steady_clock::now() + max_wait;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      return error == EWOULDBLOCK ? WaitedTooLong(max_wait) : posix::SystemReason(error);
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
  handle_ = fd;
  return std::nullopt;
}

}  // namespace platform
