// The file layer on POSIX: whole-file reads and safe replacement. Every file
// is opened as a name relative to a directory descriptor (openat and the
// like): a file in an open Directory relative to that directory, a path
// relative to the current directory.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/os/file_descriptor-posix.h"
#include "platform/os/file_location-posix.h"
#include "platform/os/files.h"
#include "platform/os/system_reason-posix.h"
#include "platform/os/write_all-posix.h"

namespace platform {

namespace {

// The attribute that holds a file's access list beyond its permission bits;
// a file whose list says no more than its mode has none.
constexpr char kAccessListAttribute[] = "system.posix_acl_access";

using posix::FileDescriptor;
using posix::kMaxLinksFollowed;

using posix::LookupDirectory;
using posix::LookupName;
using posix::SystemReason;

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(int directory, std::string name) : directory_(directory), name_(std::move(name)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!name_.empty()) unlinkat(directory_, name_.c_str(), 0);
  }

  const std::string& name() const { return name_; }
  void Release() { name_.clear(); }
  void Remove() {
    unlinkat(directory_, name_.c_str(), 0);
    Release();
  }

 private:
  int directory_;
  std::string name_;
};

Error WriteError(const std::string& path, const std::string& reason) {
  return Error(kind::kIniFile, "Unable to write to " + path + ": " + reason);
}

Error WriteErrorFromCode(const std::string& path, int error_number) {
  return WriteError(path, SystemReason(error_number));
}

Error WriteErrorFromErrno(const std::string& path) { return WriteErrorFromCode(path, errno); }

// The file that a write replaces: the location itself, or for a symbolic
// link the file that it names, so that the link survives. `directory` is the
// location's directory or, once a link led elsewhere, `opened`.
struct Target {
  FileDescriptor opened;
  int directory = AT_FDCWD;
  std::string name;
};

// The text of the symbolic link `name` in `directory`.
std::string LinkText(int directory, const std::string& name, const std::string& path) {
  char text[PATH_MAX];
  ssize_t length = readlinkat(directory, name.c_str(), text, sizeof(text));
  if (length < 0) throw WriteErrorFromErrno(path);
  if (static_cast<size_t>(length) >= sizeof(text)) throw WriteErrorFromCode(path, ENAMETOOLONG);
  return std::string(text, static_cast<size_t>(length));
}

// Points `target` at `name_or_path`, looked up in `target`'s directory: a
// name with separators is split into the directory that holds it, which is
// opened, and its last name, so that a temporary file can go beside it.
void PointAt(Target* target, std::string name_or_path, const std::string& path) {
  size_t slash = name_or_path.rfind('/');
  if (slash != std::string::npos) {
    std::string directory = slash == 0 ? "/" : name_or_path.substr(0, slash);
    int fd = openat(target->directory, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw WriteErrorFromErrno(path);
    target->opened.Reset(fd);
    target->directory = fd;
    name_or_path.erase(0, slash + 1);
  }
  // A name that ends in a separator names a directory.
  target->name = name_or_path.empty() ? "." : name_or_path;
}

// Follows symbolic links from `file` one after the other, as the system
// would, with the rights of this process. A link to nothing fails, as
// realpath() does.
void ResolveTarget(const FileLocation& file, Target* target) {
  target->directory = LookupDirectory(file);
  PointAt(target, LookupName(file), file.path);
  for (int links = 0;; ++links) {
    struct stat status {};
    if (fstatat(target->directory, target->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (links > 0) throw WriteErrorFromErrno(file.path);
      return;
    }
    if (!S_ISLNK(status.st_mode)) return;
    if (links == kMaxLinksFollowed) throw WriteErrorFromCode(file.path, ELOOP);
    // The link's text is relative to the directory that holds the link.
    PointAt(target, LinkText(target->directory, target->name, file.path), file.path);
  }
}

// Makes the rename itself durable. Some file systems refuse fsync on a
// directory; the replacement has happened either way.
void SyncDirectory(int directory) {
  FileDescriptor fd(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

// The permission bits for the new file: the original's, or owner-only for a
// new one since the file holds passwords. Raises when the original may not be
// written: access() alone does not tell that for root, so a file without any
// write bit counts as read-only too.
mode_t CheckedMode(const Target& target, const std::string& path, struct stat* original,
                   bool* exists) {
  *exists = fstatat(target.directory, target.name.c_str(), original, AT_SYMLINK_NOFOLLOW) == 0;
  if (!*exists) {
    if (errno != ENOENT) throw WriteErrorFromErrno(path);
    return S_IRUSR | S_IWUSR;
  }
  if (!S_ISREG(original->st_mode)) throw WriteError(path, "not a regular file");
  if (faccessat(target.directory, target.name.c_str(), W_OK, 0) != 0) {
    throw WriteErrorFromErrno(path);
  }
  if ((original->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw WriteError(path, "the file is read-only");
  }
  return original->st_mode & 07777;
}

// True when the original has more than a new file would be given: another
// name (a hard link, which a rename would split from the new text) or an
// access list beyond its permission bits (for which the group bits are only
// the list's mask). Where that cannot be told, it counts as more, since
// writing in place keeps whatever the file has.
bool HasMoreThanItsMode(const Target& target, const struct stat& original) {
  if (original.st_nlink > 1) return true;
  FileDescriptor fd(openat(target.directory, target.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return true;
  if (fgetxattr(fd.get(), kAccessListAttribute, nullptr, 0) >= 0) return true;
  return errno != ENODATA && errno != ENOTSUP;
}

// Gives the new file the original's owner and group; false where this
// process may not (only root may give a file away).
bool GiveOwnerOf(int fd, const struct stat& original) {
  if (original.st_uid == geteuid() && original.st_gid == getegid()) return true;
  return fchown(fd, original.st_uid, original.st_gid) == 0;
}

// Six characters for a temporary file's name, from the system's randomness or,
// where that is not at hand, from the clock.
std::string RandomSuffix() {
  static const char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char octets[6];
  if (getrandom(octets, sizeof(octets), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(octets))) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long mix =
        static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(getpid());
    for (unsigned char& octet : octets) {
      octet = static_cast<unsigned char>(mix);
      mix = mix * 2862933555777941757UL + 3037000493UL;
    }
  }
  std::string suffix;
  for (unsigned char octet : octets) suffix += kCharacters[octet % (sizeof(kCharacters) - 1)];
  return suffix;
}

// Creates ".<name>.XXXXXX" beside `name`, owner-only, as mkstemp() would, and
// returns its descriptor (-1 with errno set when it cannot be made).
int CreateTemporaryFile(int directory, const std::string& name, std::string* temporary_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary_name = "." + name + "." + RandomSuffix();
    int fd = openat(directory, temporary_name->c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Takes the room for `length` octets, so that a full disk fails before any
// old text is overwritten. A file system that cannot reserve room (NFSv3,
// some FUSE file systems) says so with EOPNOTSUPP, or ENOSYS or EINVAL from
// older kernels and drivers; the write then goes on without a reservation.
// (posix_fallocate would emulate the reservation by reading every block,
// which fails on a descriptor opened for writing only.)
int ReserveRoom(int fd, off_t length) {
  int result;
  do {
    result = fallocate(fd, 0, 0, length);
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return 0;
  return errno;
}

// Writes `content` over the file itself, for where no replacement can be
// made, or none that keeps the file as it is: the new text from offset 0,
// then the file cut to its length, then flushed to disk. Owner, group, mode,
// access list and every link stay as they are. The room for a longer text is
// taken first, so that a full disk fails the write before the old text is
// touched; a crash during the write can still leave a mix of new and old text.
void RewriteInPlace(const std::string& path, const Target& target, const struct stat& original,
                    const std::string& content) {
  FileDescriptor fd(openat(target.directory, target.name.c_str(),
                           O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) throw WriteErrorFromErrno(path);
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0) throw WriteErrorFromErrno(path);
  // The file checked before must be the file opened now.
  if (opened.st_dev != original.st_dev || opened.st_ino != original.st_ino) {
    throw WriteError(path, "the file was replaced meanwhile");
  }
  auto length = static_cast<off_t>(content.size());
  if (length > opened.st_size) {
    if (int error = ReserveRoom(fd.get(), length)) throw WriteErrorFromCode(path, error);
  }
  if (int error = posix::WriteAll(fd.get(), content)) throw WriteErrorFromCode(path, error);
  if (ftruncate(fd.get(), length) != 0) throw WriteErrorFromErrno(path);
  if (fsync(fd.get()) != 0) throw WriteErrorFromErrno(path);
  if (!fd.Close()) throw WriteErrorFromErrno(path);
}

// Writes `content` into the temporary file `fd`, flushes it to disk and
// renames it over the target, so that the target holds the old text or the
// new one whole; raises with `path` when any step fails (the temporary file
// is then removed).
void MoveIntoPlace(const Target& target, const std::string& path, FileDescriptor& fd,
                   TemporaryFile& temporary, const std::string& content) {
  if (int error = posix::WriteAll(fd.get(), content)) throw WriteErrorFromCode(path, error);
  if (fsync(fd.get()) != 0) throw WriteErrorFromErrno(path);
  if (!fd.Close()) throw WriteErrorFromErrno(path);
  if (renameat(target.directory, temporary.name().c_str(), target.directory,
               target.name.c_str()) != 0) {
    throw WriteErrorFromErrno(path);
  }
  temporary.Release();
  SyncDirectory(target.directory);
}

}  // namespace

std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "./";
  std::string full(path, static_cast<size_t>(n));
  return full.substr(0, full.rfind('/') + 1);
}

std::optional<std::string> DirectoryUnusableReason(const FileLocation& file) {
  struct stat status {};
  if (fstatat(LookupDirectory(file), LookupName(file).c_str(), &status, 0) != 0) {
    return SystemReason(errno);
  }
  if (!S_ISDIR(status.st_mode)) return SystemReason(ENOTDIR);
  return std::nullopt;
}

std::string WithTrailingSeparator(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

bool IsExistingFile(const FileLocation& file) {
  struct stat status {};
  return fstatat(LookupDirectory(file), LookupName(file).c_str(), &status, 0) == 0 &&
         S_ISREG(status.st_mode);
}

std::optional<std::string> FileStamp(const FileLocation& file) {
  struct stat status {};
  if (fstatat(LookupDirectory(file), LookupName(file).c_str(), &status, 0) != 0) {
    return std::nullopt;
  }
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
         std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

std::optional<std::string> ReadFailureReason(const FileLocation& file) {
  FileDescriptor fd(
      openat(LookupDirectory(file), LookupName(file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return SystemReason(errno);
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return SystemReason(errno);
  if (S_ISDIR(status.st_mode)) return SystemReason(EISDIR);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const FileLocation& file, size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO or device must not wait; a regular file ignores it.
  FileDescriptor fd(
      openat(LookupDirectory(file), LookupName(file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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

// A new file is 0600 whatever `access` says: its owner is already the home's
// owner, since a root run takes on that identity before it opens a file.
void WriteWholeFile(const FileLocation& file, const std::string& content, NewFileAccess) {
  const std::string& path = file.path;
  Target target;
  ResolveTarget(file, &target);
  struct stat original {};
  bool exists = false;
  mode_t mode = CheckedMode(target, path, &original, &exists);
  if (exists && HasMoreThanItsMode(target, original)) {
    RewriteInPlace(path, target, original, content);
    return;
  }

  std::string temporary_name;
  FileDescriptor fd(CreateTemporaryFile(target.directory, target.name, &temporary_name));
  if (!fd.valid()) {
    // A directory that we may not write, holding a file that we may.
    if (exists && (errno == EACCES || errno == EPERM)) {
      RewriteInPlace(path, target, original, content);
      return;
    }
    throw WriteErrorFromErrno(path);
  }
  TemporaryFile temporary(target.directory, temporary_name);

  if (exists && !GiveOwnerOf(fd.get(), original)) {
    // The replacement would belong to us: the original's owner might no
    // longer read it. Only an in-place write keeps the file theirs.
    fd.Close();
    temporary.Remove();
    RewriteInPlace(path, target, original, content);
    return;
  }
  // A directory's default access list reaches every file made in it; the
  // original had no list, and its replacement gets none either.
  if (exists) fremovexattr(fd.get(), kAccessListAttribute);
  if (fchmod(fd.get(), mode) != 0) throw WriteErrorFromErrno(path);
  MoveIntoPlace(target, path, fd, temporary, content);
}

// The key file is 0600 like every new file here; the model's access is a
// Windows matter.
void WriteWholeFileWithAccessOf(const FileLocation& file, const std::string& content,
                                const FileLocation&) {
  WriteWholeFile(file, content, NewFileAccess::kCreatorOnly);
}

void PublishWholeFile(const FileLocation& file, const std::string& content) {
  const std::string& path = file.path;
  Target target;
  ResolveTarget(file, &target);
  struct stat original {};
  if (fstatat(target.directory, target.name.c_str(), &original, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(original.st_mode)) throw WriteError(path, "not a regular file");
  } else if (errno != ENOENT) {
    throw WriteErrorFromErrno(path);
  }
  std::string temporary_name;
  FileDescriptor fd(CreateTemporaryFile(target.directory, target.name, &temporary_name));
  if (!fd.valid()) throw WriteErrorFromErrno(path);
  TemporaryFile temporary(target.directory, temporary_name);
  if (fchmod(fd.get(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0) {
    throw WriteErrorFromErrno(path);
  }
  MoveIntoPlace(target, path, fd, temporary, content);
}

void CheckWholeFileWritable(const FileLocation& file) {
  Target target;
  ResolveTarget(file, &target);
  struct stat original {};
  bool exists = false;
  CheckedMode(target, file.path, &original, &exists);
  // A new file is made in its directory.
  if (!exists && faccessat(target.directory, ".", W_OK, 0) != 0) {
    throw WriteErrorFromErrno(file.path);
  }
}

}  // namespace platform
