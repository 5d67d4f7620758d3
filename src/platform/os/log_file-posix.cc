// The log file on POSIX. Write access for this process alone is an exclusive
// advisory lock (flock) held from the open to the close; a process that holds
// it makes the open fail at once with the sharing violation. O_APPEND puts
// every write after the file's last byte, whoever else appended meanwhile.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/file_location-posix.h"
#include "platform/os/files.h"
#include "platform/os/io_error.h"
#include "platform/os/log_file.h"
#include "platform/os/write_all-posix.h"

namespace platform {
namespace {

// Owns one open file descriptor. Close() reports how closing went; on every
// other path out the destructor closes, which also drops the lock.
class OpenLogFile {
 public:
  explicit OpenLogFile(int fd) : fd_(fd) {}
  ~OpenLogFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenLogFile(const OpenLogFile&) = delete;
  OpenLogFile& operator=(const OpenLogFile&) = delete;

  int fd() const { return fd_; }

  // Returns 0, or the system error number of a failed close. The descriptor
  // is gone either way (Linux releases it also when close reports EINTR).
  int Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int fd_;
};

// O_NONBLOCK only for the open: a FIFO without a reader then fails at once
// instead of holding up the run. Writes block as usual afterwards.
// A new log is owner-only (0600): it holds host names and addresses.
int OpenForAppending(const FileLocation& file) {
  int fd;
  do {
    fd = ::openat(posix::LookupDirectory(file), posix::LookupName(file).c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // With O_CREAT a missing file is created, so ENOENT means a directory of
    // the path is missing.
    if (errno == ENOENT) throw InOutError(io_error::kPathNotFound);
    throw InOutErrorFromSystem(errno);
  }
  return fd;
}

void ClearNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    throw InOutErrorFromSystem(errno);
  }
}

// The superuser may write any file, so a log file without a single write
// permission bit counts as read-only here for every user. A file that this
// call has just created is exempt, whatever the umask gave it.
void RefuseReadOnly(int fd, bool existed_before) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw InOutErrorFromSystem(errno);
  if (existed_before && S_ISREG(status.st_mode) &&
      (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw InOutError(io_error::kAccessDenied);
  }
}

void LockForThisProcessAlone(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) throw InOutErrorFromSystem(errno);
}

}  // namespace

// POSIX systems have no ANSI code page; the log is UTF-8.
std::string EncodeForLog(std::string_view text) { return std::string(text); }

void AppendLockedLine(const FileLocation& location, std::string_view bytes) {
  // A name with a NUL byte would name a different file to the system.
  if (posix::LookupName(location).find('\0') != std::string::npos) {
    throw InOutError(io_error::kPathNotFound);
  }

  bool existed_before = IsExistingFile(location);
  OpenLogFile file(OpenForAppending(location));
  ClearNonBlocking(file.fd());
  RefuseReadOnly(file.fd(), existed_before);
  LockForThisProcessAlone(file.fd());
  // The whole line goes to the kernel in one write() so that lines of two
  // processes never interleave; only a short write makes a second one.
  if (int error = posix::WriteAll(file.fd(), bytes)) throw InOutErrorFromSystem(error);
  int close_error = file.Close();
  if (close_error != 0) throw InOutErrorFromSystem(close_error);
}

}  // namespace platform
