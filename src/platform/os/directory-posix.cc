// An open directory on POSIX: one descriptor, found by looking up the path's
// names one at a time, the way the system resolves a path, so that each
// directory in which a name is looked up can be checked on the descriptor that
// the next step really uses.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os/file_descriptor-posix.h"
#include "platform/os/file_location-posix.h"
#include "platform/os/files.h"
#include "platform/os/system_reason-posix.h"

namespace platform {

namespace {

using posix::FileDescriptor;
using posix::kMaxLinksFollowed;
using posix::SystemReason;

// The path's names in the order in which they are looked up, as a stack: the
// next name is the last element. Empty names and "." change nothing.
void PushNames(const std::string& path, std::vector<std::string>* pending) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = end + 1;
  }
  pending->insert(pending->end(), names.rbegin(), names.rend());
}

// `shown` (a directory's path, links resolved) with `name` below it.
std::string Below(const std::string& shown, const std::string& name) {
  return shown.back() == '/' ? shown + name : shown + "/" + name;
}

// The parent of `shown`, a path without links, "." or "..".
std::string Above(const std::string& shown) {
  if (shown == "/") return shown;
  size_t slash = shown.rfind('/');
  if (slash == std::string::npos || shown.compare(slash + 1, std::string::npos, "..") == 0 ||
      shown == "..") {
    return Below(shown, "..");
  }
  return slash == 0 ? "/" : shown.substr(0, slash);
}

// The current directory's path for messages; "." where it has none.
std::string CurrentDirectoryShown() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof(buffer)) == nullptr || buffer[0] != '/') return ".";
  return buffer;
}

// Anyone may replace the entries of a directory that is writable by others
// and not sticky.
std::optional<std::string> OpenToOthersReason(int fd, const std::string& shown) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return SystemReason(errno);
  if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) {
    return "'" + shown + "' is writable by others and not sticky";
  }
  return std::nullopt;
}

// Who owns a directory or a link on the way, and its path for messages.
struct OwnerOnTheWay {
  uid_t owner;
  std::string shown;
};

// Records the owner of `fd` (a directory or a link, not followed).
std::optional<std::string> NoteOwner(int fd, const std::string& shown,
                                     std::vector<OwnerOnTheWay>* owners) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return SystemReason(errno);
  owners->push_back({status.st_uid, shown});
  return std::nullopt;
}

// A root run takes on the home's owner and then trusts the way there: every
// directory and link on it must be root's or that owner's, as sshd's
// StrictModes has it, or another account could lead the run elsewhere. "/"
// itself is no home.
std::optional<std::string> RootRunOwnershipReason(int home,
                                                  const std::vector<OwnerOnTheWay>& owners) {
  struct stat status {};
  struct stat root {};
  if (fstat(home, &status) != 0 || stat("/", &root) != 0) return SystemReason(errno);
  if (status.st_dev == root.st_dev && status.st_ino == root.st_ino) {
    return std::string("a run as root does not take '/' as its home");
  }
  for (const OwnerOnTheWay& entry : owners) {
    if (entry.owner == 0 || entry.owner == status.st_uid) continue;
    return "'" + entry.shown + "' belongs to user " + std::to_string(entry.owner) +
           ", neither root nor the home's owner";
  }
  return std::nullopt;
}

// Looks up the names of `path` one at a time, checks each directory before a
// name is looked up in it and the directory reached at the end, and leaves
// that directory in `found`; the owners of the directories and links on the
// way go to `owners`.
std::optional<std::string> WalkCheckingEachDirectory(const std::string& path, FileDescriptor* found,
                                                     std::vector<OwnerOnTheWay>* owners) {
  FileDescriptor current(open(path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return SystemReason(errno);
  std::string shown = path.front() == '/' ? "/" : CurrentDirectoryShown();
  std::vector<std::string> pending;
  PushNames(path, &pending);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (std::optional<std::string> reason = OpenToOthersReason(current.get(), shown)) {
      return reason;
    }
    if (std::optional<std::string> reason = NoteOwner(current.get(), shown, owners)) {
      return reason;
    }
    if (name == "..") {
      int parent = openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (parent < 0) return SystemReason(errno);
      current.Reset(parent);
      shown = Above(shown);
      continue;
    }
    FileDescriptor next(openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return SystemReason(errno);
    struct stat status {};
    if (fstat(next.get(), &status) != 0) return SystemReason(errno);
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMaxLinksFollowed) return SystemReason(ELOOP);
      owners->push_back({status.st_uid, Below(shown, name)});
      // The link itself, read through its descriptor: the text of the very
      // link that was looked up.
      char text[PATH_MAX];
      ssize_t length = readlinkat(next.get(), "", text, sizeof(text));
      if (length < 0) return SystemReason(errno);
      if (static_cast<size_t>(length) >= sizeof(text)) return SystemReason(ENAMETOOLONG);
      std::string target(text, static_cast<size_t>(length));
      if (target.empty()) return SystemReason(ENOENT);
      if (target.front() == '/') {
        current.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (current.get() < 0) return SystemReason(errno);
        shown.assign(1, '/');
      }
      PushNames(target, &pending);
      continue;
    }
    if (!S_ISDIR(status.st_mode)) return SystemReason(ENOTDIR);
    current.Reset(next.Release());
    shown = Below(shown, name);
  }
  if (std::optional<std::string> reason = OpenToOthersReason(current.get(), shown)) {
    return reason;
  }
  found->Reset(current.Release());
  return std::nullopt;
}

}  // namespace

Directory::~Directory() {
  if (descriptor_ >= 0) close(descriptor_);
}

Directory::Directory(Directory&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) close(descriptor_);
    path_ = std::move(other.path_);
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

std::optional<std::string> Directory::Open(const std::string& path, PathCheck check) {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  path_ = path;
  if (path.empty()) return SystemReason(ENOENT);
  int fd;
  if (check == PathCheck::kNone) {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    FileDescriptor found;
    std::vector<OwnerOnTheWay> owners;
    if (std::optional<std::string> reason = WalkCheckingEachDirectory(path, &found, &owners)) {
      return reason;
    }
    if (geteuid() == 0) {
      if (std::optional<std::string> reason = RootRunOwnershipReason(found.get(), owners)) {
        return reason;
      }
    }
    // The descriptor kept is one that reads the directory, which also lets a
    // caller lock it (flock); the walk's descriptor only locates it.
    fd = openat(found.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return SystemReason(errno);
  descriptor_ = fd;
  return std::nullopt;
}

FileLocation Directory::File(const std::string& name) const {
  FileLocation file(WithTrailingSeparator(path_) + name);
  file.directory = descriptor_;
  file.name = name;
  return file;
}

}  // namespace platform
