// The file layer on POSIX: whole-file reads and safe replacement.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/error.h"
#include "platform/os/files.h"
#include "platform/os/write_all-posix.h"

namespace platform {

namespace {

// Owns an open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now and reports the outcome, which for a written file is the last
  // chance to see a write error.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }
  void Release() { path_.clear(); }
  void Remove() {
    unlink(path_.c_str());
    Release();
  }

 private:
  std::string path_;
};

Error WriteError(const std::string& path, const std::string& reason) {
  return Error(kind::kIniFile, "Unable to write to " + path + ": " + reason);
}

Error WriteErrorFromCode(const std::string& path, int error_number) {
  return WriteError(path, std::generic_category().message(error_number));
}

Error WriteErrorFromErrno(const std::string& path) { return WriteErrorFromCode(path, errno); }

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file to replace: the path itself, or for a symbolic link the file it
// names, so that the link survives.
std::string ResolveTarget(const std::string& path) {
  struct stat link_status {};
  if (lstat(path.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) throw WriteErrorFromErrno(path);
  return resolved;
}

// Makes the rename itself durable. Some file systems refuse fsync on a
// directory; the replacement has happened either way.
void SyncDirectory(const std::string& directory) {
  FileDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

// The permission bits for the new file: the original's, or owner-only for a
// new one since the file holds passwords. Raises when the original may not be
// written: access() alone does not tell that for root, so a file without any
// write bit counts as read-only too.
mode_t CheckedMode(const std::string& path, struct stat* original, bool* exists) {
  *exists = stat(path.c_str(), original) == 0;
  if (!*exists) {
    if (errno != ENOENT) throw WriteErrorFromErrno(path);
    return S_IRUSR | S_IWUSR;
  }
  if (!S_ISREG(original->st_mode)) throw WriteError(path, "not a regular file");
  if (access(path.c_str(), W_OK) != 0) throw WriteErrorFromErrno(path);
  if ((original->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw WriteError(path, "the file is read-only");
  }
  return original->st_mode & 07777;
}

// Gives the new file the original's owner and group; false where this
// process may not (only root may give a file away).
bool GiveOwnerOf(int fd, const struct stat& original) {
  if (original.st_uid == geteuid() && original.st_gid == getegid()) return true;
  return fchown(fd, original.st_uid, original.st_gid) == 0;
}

// Writes `content` over the file itself, for where no replacement can be
// made, or none that keeps the file's owner: the new text from offset 0, then
// the file cut to its length, then flushed to disk. Owner, group, mode and every link stay as they
// are. The room for a longer text is taken first, so that a full disk fails
// the write before the old text is touched; a crash during the write can
// still leave a mix of new and old text.
void RewriteInPlace(const std::string& path, const std::string& target,
                    const struct stat& original, const std::string& content) {
  FileDescriptor fd(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) throw WriteErrorFromErrno(path);
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0) throw WriteErrorFromErrno(path);
  // The file checked before must be the file opened now.
  if (opened.st_dev != original.st_dev || opened.st_ino != original.st_ino) {
    throw WriteError(path, "the file was replaced meanwhile");
  }
  auto length = static_cast<off_t>(content.size());
  if (length > opened.st_size) {
    int error = posix_fallocate(fd.get(), 0, length);
    if (error != 0 && error != EOPNOTSUPP && error != EINVAL) throw WriteErrorFromCode(path, error);
  }
  if (int error = posix::WriteAll(fd.get(), content)) throw WriteErrorFromCode(path, error);
  if (ftruncate(fd.get(), length) != 0) throw WriteErrorFromErrno(path);
  if (fsync(fd.get()) != 0) throw WriteErrorFromErrno(path);
  if (!fd.Close()) throw WriteErrorFromErrno(path);
}

}  // namespace

std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "./";
  std::string full(path, static_cast<size_t>(n));
  return full.substr(0, full.rfind('/') + 1);
}

std::optional<std::string> DirectoryUnusableReason(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::generic_category().message(errno);
  if (!S_ISDIR(status.st_mode)) return std::generic_category().message(ENOTDIR);
  return std::nullopt;
}

std::string WithTrailingSeparator(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

bool IsExistingFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::string> ReadFailureReason(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::generic_category().message(errno);
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return std::generic_category().message(errno);
  if (S_ISDIR(status.st_mode)) return std::generic_category().message(EISDIR);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO or device must not wait; a regular file ignores it.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  struct stat status {};
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    if (static_cast<size_t>(n) > max_bytes - content.size()) return std::nullopt;
    content.append(buffer, static_cast<size_t>(n));
  }
}

void WriteWholeFile(const std::string& path, const std::string& content) {
  std::string target = ResolveTarget(path);
  struct stat original {};
  bool exists = false;
  mode_t mode = CheckedMode(target, &original, &exists);

  std::string directory = DirectoryOf(target);
  std::string name_template = directory + "/." + BaseNameOf(target) + ".XXXXXX";
  FileDescriptor fd(mkstemp(name_template.data()));
  if (!fd.valid()) {
    // A directory that we may not write, holding a file that we may.
    if (exists && (errno == EACCES || errno == EPERM)) {
      RewriteInPlace(path, target, original, content);
      return;
    }
    throw WriteErrorFromErrno(path);
  }
  TemporaryFile temporary(name_template);

  if (exists && !GiveOwnerOf(fd.get(), original)) {
    // The replacement would belong to us: the original's owner might no
    // longer read it. Only an in-place write keeps the file theirs.
    fd.Close();
    temporary.Remove();
    RewriteInPlace(path, target, original, content);
    return;
  }
  if (fchmod(fd.get(), mode) != 0) throw WriteErrorFromErrno(path);
  if (int error = posix::WriteAll(fd.get(), content)) throw WriteErrorFromCode(path, error);
  if (fsync(fd.get()) != 0) throw WriteErrorFromErrno(path);
  if (!fd.Close()) throw WriteErrorFromErrno(path);
  if (rename(temporary.path().c_str(), target.c_str()) != 0) throw WriteErrorFromErrno(path);
  temporary.Release();
  SyncDirectory(directory);
}

std::optional<std::string> WriteRefusalReason(const std::string& path) {
  std::string target = path;
  struct stat link_status {};
  if (lstat(path.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return std::generic_category().message(errno);
    target = resolved;
  }
  struct stat status {};
  if (stat(target.c_str(), &status) != 0) {
    if (errno != ENOENT) return std::generic_category().message(errno);
    // A new file is made in its directory.
    if (access(DirectoryOf(target).c_str(), W_OK) != 0) {
      return std::generic_category().message(errno);
    }
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (access(target.c_str(), W_OK) != 0) return std::generic_category().message(errno);
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "the file is read-only";
  return std::nullopt;
}

}  // namespace platform
