// An open directory on Windows holds only its path: the files in it are
// reached by their paths, as everywhere else on Windows, and the folder's
// access list, not the owner of a path, decides who may change them.
#include "platform/os/files.h"

namespace platform {

Directory::~Directory() = default;

Directory::Directory(Directory&& other) noexcept : path_(std::move(other.path_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  path_ = std::move(other.path_);
  return *this;
}

std::optional<std::string> Directory::Open(const std::string& path, PathCheck) {
  path_ = path;
  return DirectoryUnusableReason(path);
}

FileLocation Directory::File(const std::string& name) const {
  FileLocation file(WithTrailingSeparator(path_) + name);
  file.name = name;
  return file;
}

}  // namespace platform
