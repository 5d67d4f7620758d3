/// An INI file on disk, read and written with the rules of ProfileDocument.
///
/// Opening touches no file. Reads never fail: a missing, unreadable or
/// oversized file reads as though every key were absent. Every write goes to
/// the file before it returns (the whole file is rewritten, see
/// platform::WriteWholeFile) and raises Error(kind::kIniFile, ...) when it
/// cannot be carried out, leaving the file as it was unless it had to be
/// rewritten in place. A read after a write sees the write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/profile_file.h"

namespace platform {

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  bool ValueExists(std::string_view section, std::string_view key) const;

  /// The value, or `default_value` only when the key is absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

  /// The value read by ParseProfileInteger, or `default_value` when the key is
  /// absent, empty or no valid integer.
  int32_t ReadInteger(std::string_view section, std::string_view key,
                      int32_t default_value) const;

  /// ReadInteger with the default as 1 or 0; on when the result is not 0.
  bool ReadBool(std::string_view section, std::string_view key, bool default_value) const;

  /// The key names of a section in file order (see ProfileDocument::KeyNames).
  std::vector<std::string> KeyNames(std::string_view section) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  const ProfileDocument& Document() const;

  std::string path_;
  // The file's text as last read or written.
  mutable std::optional<ProfileDocument> cache_;
};

}  // namespace platform
