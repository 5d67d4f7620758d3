/// An exclusive lock between processes over the files of one directory, held
/// while a process reads, changes and writes one of them. It leaves nothing
/// behind: on POSIX it is a flock() on the directory itself; on Windows it is
/// a lock file opened without sharing and deleted when it is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Directory;

class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();  // releases the lock; never fails
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  /// Takes the lock of the open `directory` (see platform::Directory; on
  /// POSIX that very directory, not what its path names now; on Windows the
  /// file `lock_file_path` in it), waiting at most `max_wait` while another
  /// process holds it. Returns nothing once held, or why it could not be taken
  /// ("another run held the lock for 10 s", or the system's reason). Raises
  /// nothing.
  std::optional<std::string> Acquire(const Directory& directory,
                                     const std::string& lock_file_path,
                                     std::chrono::milliseconds max_wait);

 private:
  static constexpr std::chrono::milliseconds kRetryInterval{20};

  /// The reason given when `max_wait` passed with the lock held elsewhere.
  static std::string WaitedTooLong(std::chrono::milliseconds max_wait);

  intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
};

}  // namespace platform
