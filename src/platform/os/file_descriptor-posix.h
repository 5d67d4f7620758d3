/// An owned POSIX file descriptor, closed when its owner goes out of scope.
#pragma once

#include <unistd.h>

namespace platform::posix {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Takes `fd` in place of the one held, which is closed.
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

  // Gives the descriptor up to the caller, who closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes now and reports the outcome, which for a written file is the last
  // chance to see a write error.
  bool Close() { return close(Release()) == 0; }

 private:
  int fd_;
};

}  // namespace platform::posix
