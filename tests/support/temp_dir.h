/// A fresh directory under the system's temporary directory for one test,
/// removed with everything in it when the object goes, and whole-file reads and
/// writes of octets for the tests' fixtures.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
 public:
  /// `prefix` names the directory's owner ("velmor-ini-..."), for a human
  /// looking at leftovers of a crashed test.
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// Empty when no directory could be made.
  const std::filesystem::path& path() const { return path_; }

  /// The path of `name` inside the directory, as text.
  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// The whole content of the file at `path` ("" when it cannot be read).
std::string ReadFileOctets(const std::string& path);

/// Replaces the file at `path` with `content`.
void WriteFileOctets(const std::string& path, const std::string& content);

}  // namespace test_support
