// An open directory on Windows holds only its path: the files in it are
// reached by their paths, as everywhere else on Windows, and the folder's
// access list, not the owner of a path, decides who may change them.
#include "platform/os/files.h"
#include "platform/os/log_file.h"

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

std::optional<std::string> DirectoryUnusableReason(const FileLocation& file) {
  return DirectoryUnusableReason(file.path);
}

bool IsExistingFile(const FileLocation& file) { return IsExistingFile(file.path); }

std::optional<std::string> ReadFailureReason(const FileLocation& file) {
  return ReadFailureReason(file.path);
}

std::optional<std::string> ReadWholeFile(const FileLocation& file, size_t max_bytes) {
  return ReadWholeFile(file.path, max_bytes);
}

void WriteWholeFile(const FileLocation& file, const std::string& content,
                    NewFileAccess access) {
  WriteWholeFile(file.path, content, access);
}

void AppendLockedLine(const FileLocation& file, std::string_view bytes) {
  AppendLockedLine(file.path, bytes);
}

}  // namespace platform
