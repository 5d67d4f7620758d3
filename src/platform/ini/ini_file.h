/// An INI file on disk, read and written with the rules of ProfileDocument.
///
/// Opening touches no file. Reads never fail: a missing, unreadable or
/// oversized file reads as though every key were absent. Every write goes to
/// the file before it returns (the whole file is rewritten, see
/// platform::WriteWholeFile) and raises Error(kind::kIniFile, ...) when it
/// cannot be carried out, leaving the file as it was unless it had to be
/// rewritten in place. A read after a write sees the write.
///
/// In the recording mode (for a dry run) no write reaches the file: each one
/// is checked as far as that can be done without writing (the same errors for
/// a file that cannot be read, an invalid name or value, and a file that
/// platform::CheckWholeFileWritable refuses), applied to the text
/// held in memory, so that later reads see it, and kept in recorded_writes().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/profile_file.h"
#include "platform/os/files.h"

namespace platform {

/// A write that the recording mode held back.
struct RecordedWrite {
  std::string section;
  std::string key;
  std::string value;
  bool replaces_value = false;  // the key was there before (else it is added)
};

class IniFile {
 public:
  enum class Mode { kWrite, kRecordOnly };

  /// The file at `file`: a path, or a name in an open directory.
  explicit IniFile(FileLocation file, Mode mode = Mode::kWrite)
      : file_(std::move(file)), mode_(mode) {}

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

  /// The writes held back in the recording mode, in order.
  const std::vector<RecordedWrite>& recorded_writes() const { return recorded_writes_; }

 private:
  const ProfileDocument& Document() const;

  FileLocation file_;
  Mode mode_;
  std::vector<RecordedWrite> recorded_writes_;
  // The file's text as last read or written.
  mutable std::optional<ProfileDocument> cache_;
};

}  // namespace platform
