#include "platform/ini/ini_file.h"

#include "platform/error.h"
#include "platform/os/files.h"
#include "platform/limits.h"

namespace platform {

namespace {

const char* WriteFailureReason(ProfileWriteResult result) {
  switch (result) {
    case ProfileWriteResult::kBadSectionName:
      return "invalid section name";
    case ProfileWriteResult::kBadKeyName:
      return "invalid key name";
    case ProfileWriteResult::kBadValue:
      return "the value contains a line break";
    case ProfileWriteResult::kWritten:
      break;
  }
  return "";
}

}  // namespace

const ProfileDocument& IniFile::Document() const {
  if (!cache_) {
    cache_.emplace(ReadWholeFile(file_, limits::kProfileMaxFileBytes).value_or(""));
  }
  return *cache_;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Document().Contains(section, key);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  std::optional<std::string> value = Document().Read(section, key);
  return value ? *std::move(value) : std::string(default_value);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t default_value) const {
  std::optional<std::string> value = Document().Read(section, key);
  if (!value) return default_value;
  return ParseProfileInteger(*value).value_or(default_value);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key,
                       bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
  return Document().KeyNames(section);
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
  // Read afresh so that the write applies to the file as it is now. A file that
  // exists but cannot be read is not replaced: that would lose its content.
  // The recording mode goes on from its own text, which holds the writes
  // recorded so far.
  std::optional<std::string> current = ReadWholeFile(file_, limits::kProfileMaxFileBytes);
  if (current && mode_ == Mode::kRecordOnly) current = Document().text();
  if (!current && IsExistingFile(file_)) {
    throw Error(kind::kIniFile, "Unable to write to " + file_.path + ": the file cannot be read");
  }
  ProfileDocument document(current.value_or(""));
  const bool replaces_value = document.Contains(section, key);
  ProfileWriteResult result = document.Write(section, key, value);
  if (result != ProfileWriteResult::kWritten) {
    throw Error(kind::kIniFile,
                "Unable to write to " + file_.path + ": " + WriteFailureReason(result));
  }
  if (mode_ == Mode::kRecordOnly) {
    CheckWholeFileWritable(file_);
    recorded_writes_.push_back(
        {std::string(section), std::string(key), std::string(value), replaces_value});
  } else {
    WriteWholeFile(file_, document.text());
  }
  cache_ = std::move(document);
}

}  // namespace platform
