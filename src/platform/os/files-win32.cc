// The file layer on Windows: whole-file reads and atomic replacement, with
// the text encodings of Windows initialization files.
//
// The configuration is a profile file, whose text Windows keeps in the
// system's ANSI code page unless the file was created as Unicode. So a read
// hands the program UTF-8: a file that starts with a UTF-16 byte-order mark
// is decoded from UTF-16 (either byte order), a file with a UTF-8 byte-order
// mark is taken as it is (mark included), any other file is decoded from the
// ANSI code page. A replacement writes the new text in the encoding of the
// file it replaces, byte-order mark included; a new file is written in the
// ANSI code page with CR LF line ends, as Windows writes one.
//
// The file holds passwords. A file that velmor creates may be opened by the
// user that velmor runs as alone; a file that exists keeps its security
// descriptor and attributes, since ReplaceFileW gives them to the new text.
#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <vector>

#include "platform/error.h"
#include "platform/os/file_handle-win32.h"
#include "platform/os/files.h"
#include "platform/os/windows-win32.h"
#include "platform/os/write_all-win32.h"

namespace platform {

namespace {

using win32::FileHandle;

enum class TextEncoding { kAnsi, kUtf8WithMark, kUtf16Le, kUtf16Be };

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// A security descriptor that lets the user this process runs as, and nobody
// else, open the file: one entry granting that user full access, and nothing
// inherited from the folder.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    FileHandle token_guard(token);  // CloseHandle closes a token as it closes a file
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // Whole pointers, so that the structures in the buffers are aligned.
    user_.resize(size / sizeof(DWORD_PTR) + 1);
    if (!GetTokenInformation(token, TokenUser, user_.data(), size, &size)) return;
    PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
    acl_.resize(acl_size / sizeof(DWORD_PTR) + 1);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    valid_ = InitializeAcl(acl, acl_size, ACL_REVISION) &&
             AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Nothing when the user could not be found out.
  SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }

 private:
  std::vector<DWORD_PTR> user_;
  std::vector<DWORD_PTR> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool valid_ = false;
};

// A security descriptor with a copy of another file's access list, protected
// from the folder's inherited entries.
class ModelSecurity {
 public:
  explicit ModelSecurity(const std::wstring& model) {
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(model.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &read_) != ERROR_SUCCESS) {
      read_ = nullptr;
      return;
    }
    // A missing list would let everybody in: that is no model to copy.
    valid_ = dacl != nullptr &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  ~ModelSecurity() {
    if (read_ != nullptr) LocalFree(read_);
  }
  ModelSecurity(const ModelSecurity&) = delete;
  ModelSecurity& operator=(const ModelSecurity&) = delete;

  // Nothing when the model's list could not be read.
  SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR read_ = nullptr;  // the model's, which holds the list
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool valid_ = false;
};

// A temporary file that is deleted unless it was moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }

  const std::wstring& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::wstring path_;
};

Error WriteError(const std::string& path, const std::string& reason) {
  return Error(kind::kIniFile, "Unable to write to " + path + ": " + reason);
}

Error WriteErrorFromNumber(const std::string& path, DWORD error) {
  std::string text = win32::SystemErrorText(error);
  return WriteError(path, text.empty() ? "error " + std::to_string(error) : text);
}

Error WriteErrorFromLastError(const std::string& path) {
  return WriteErrorFromNumber(path, GetLastError());
}

TextEncoding EncodingOf(std::string_view octets) {
  if (octets.substr(0, 3) == kUtf8Mark) return TextEncoding::kUtf8WithMark;
  if (octets.substr(0, 2) == kUtf16LeMark) return TextEncoding::kUtf16Le;
  if (octets.substr(0, 2) == kUtf16BeMark) return TextEncoding::kUtf16Be;
  return TextEncoding::kAnsi;
}

std::string Utf8FromUtf16(std::string_view octets, bool big_endian) {
  std::wstring wide;
  wide.reserve(octets.size() / 2);
  for (size_t i = 2; i + 1 < octets.size(); i += 2) {
    auto first = static_cast<unsigned char>(octets[i]);
    auto second = static_cast<unsigned char>(octets[i + 1]);
    wide += static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  return win32::Utf8FromWide(wide);
}

std::string Utf16FromUtf8(std::string_view text, bool big_endian) {
  std::wstring wide = win32::Widen(text);
  std::string octets(big_endian ? kUtf16BeMark : kUtf16LeMark);
  for (wchar_t unit : wide) {
    auto high = static_cast<char>((unit >> 8) & 0xFF);
    auto low = static_cast<char>(unit & 0xFF);
    octets += big_endian ? high : low;
    octets += big_endian ? low : high;
  }
  return octets;
}

std::string DecodeText(std::string_view octets) {
  switch (EncodingOf(octets)) {
    case TextEncoding::kUtf8WithMark:
      return std::string(octets);
    case TextEncoding::kUtf16Le:
      return Utf8FromUtf16(octets, false);
    case TextEncoding::kUtf16Be:
      return Utf8FromUtf16(octets, true);
    case TextEncoding::kAnsi:
      break;
  }
  return win32::Utf8FromCodePage(octets, CP_ACP);
}

// LF line ends (the only kind the program writes into a new text) as CR LF.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string EncodeText(const std::string& text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8WithMark:
      // The reader kept the mark in the text; put it back if a caller dropped it.
      return text.compare(0, 3, kUtf8Mark) == 0 ? text : std::string(kUtf8Mark) + text;
    case TextEncoding::kUtf16Le:
      return Utf16FromUtf8(text, false);
    case TextEncoding::kUtf16Be:
      return Utf16FromUtf8(text, true);
    case TextEncoding::kAnsi:
      break;
  }
  return win32::Utf8ToCodePage(text, CP_ACP);
}

// The raw octets of a file, or nothing when it is missing or unreadable.
// With `whole`, a file larger than `max_bytes` reads as unreadable; without,
// only its first `max_bytes` octets are read.
std::optional<std::string> ReadOctets(const std::wstring& path, size_t max_bytes, bool whole) {
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  std::string content;
  auto buffer = std::make_unique<char[]>(65536);
  for (;;) {
    DWORD wanted = 65536;
    if (!whole && max_bytes - content.size() < wanted) {
      wanted = static_cast<DWORD>(max_bytes - content.size());
    }
    DWORD got = 0;
    if (wanted > 0 && !ReadFile(file.get(), buffer.get(), wanted, &got, nullptr)) {
      return std::nullopt;
    }
    if (got == 0) return content;
    if (got > max_bytes - content.size()) return std::nullopt;
    content.append(buffer.get(), got);
  }
}

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

std::wstring DirectoryOf(const std::wstring& path) {
  size_t separator = LastSeparator(path);
  if (separator == std::wstring::npos) return L".";
  return path.substr(0, separator + 1);
}

std::wstring BaseNameOf(const std::wstring& path) {
  size_t separator = LastSeparator(path);
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// Creates a new file beside `target` under a name nobody else uses, open to
// this user alone or with the folder's inherited entries, as `access` says,
// or with `given` security when there is one.
HANDLE CreateTemporaryBeside(const std::wstring& target, NewFileAccess access,
                             std::wstring* temporary_path, SECURITY_ATTRIBUTES* given = nullptr) {
  std::optional<OwnerOnlySecurity> owner_only;
  SECURITY_ATTRIBUTES* security = given;  // nullptr: the folder's inherited entries
  if (given == nullptr && access == NewFileAccess::kCreatorOnly) {
    security = owner_only.emplace().attributes();
    if (security == nullptr) return INVALID_HANDLE_VALUE;
  }
  std::wstring stem = DirectoryOf(target) + L"~" + BaseNameOf(target) + L".";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    *temporary_path =
        stem + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
    HANDLE handle = CreateFileW(temporary_path->c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// Whether the file exists; raises when it may not be written.
bool CheckWritable(const std::wstring& target, const std::string& path) {
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return false;
    SetLastError(error);
    throw WriteErrorFromLastError(path);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw WriteError(path, "not a regular file");
  if (attributes & FILE_ATTRIBUTE_READONLY) throw WriteError(path, "the file is read-only");
  return true;
}

// Writes `octets` over the file itself, for a folder in which no new file may
// be made: the room for a longer text is taken first, so that a full disk
// fails before the old text is touched; then the new text from offset 0, the
// end of the file set after it, and all flushed to disk. A crash during the
// write can leave a mix of old and new text.
void RewriteInPlace(const std::wstring& target, std::string_view octets,
                    const std::string& path) {
  FileHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw WriteErrorFromLastError(path);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) throw WriteErrorFromLastError(path);
  LARGE_INTEGER length{};
  length.QuadPart = static_cast<LONGLONG>(octets.size());
  if (length.QuadPart > size.QuadPart) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file.get(), length, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()) ||
        !SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) {
      throw WriteErrorFromLastError(path);
    }
  }
  if (DWORD error = win32::WriteAll(file.get(), octets)) throw WriteErrorFromNumber(path, error);
  if (!SetEndOfFile(file.get()) || !FlushFileBuffers(file.get())) {
    throw WriteErrorFromLastError(path);
  }
  if (!file.Close()) throw WriteErrorFromLastError(path);
}

// Puts the file at `replacement` in the place of `target`, which keeps its
// security descriptor, attributes and creation time. The old text goes to a
// backup name first, so that every failure leaves `target` with its old text:
// where the system could not put the new file in place, the backup is moved
// back.
void ReplaceKeepingSecurity(const std::wstring& target, const std::wstring& replacement,
                            const std::string& path) {
  std::wstring backup = replacement + L".old";
  if (ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), 0, nullptr, nullptr)) {
    DeleteFileW(backup.c_str());
    return;
  }
  DWORD error = GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  SetLastError(error);
  throw WriteErrorFromLastError(path);
}

}  // namespace

std::string ProgramDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return ".\\";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return ".\\";
    path.resize(path.size() * 2);
  }
  return win32::Utf8FromWide(path.substr(0, LastSeparator(path) + 1));
}

std::optional<std::string> DirectoryUnusableReason(const FileLocation& location) {
  const std::string& path = location.path;
  if (path.empty() || path.find('\0') != std::string::npos) return "No such file or directory";
  DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return "No such file or directory";
    }
    if (error == ERROR_ACCESS_DENIED) return "Permission denied";
    return "Windows error " + std::to_string(error);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "Not a directory";
  return std::nullopt;
}

std::string WithTrailingSeparator(std::string directory) {
  if (directory.empty() || (directory.back() != '\\' && directory.back() != '/')) {
    directory += '\\';
  }
  return directory;
}

bool IsExistingFile(const FileLocation& location) {
  const std::string& path = location.path;
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> FileStamp(const FileLocation& location) {
  const std::string& path = location.path;
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  FileHandle file(CreateFileW(win32::Widen(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  auto joined = [](DWORD high, DWORD low) {
    return std::to_string((static_cast<unsigned long long>(high) << 32) | low);
  };
  return std::to_string(information.dwVolumeSerialNumber) + ":" +
         joined(information.nFileIndexHigh, information.nFileIndexLow) + ":" +
         joined(information.ftLastWriteTime.dwHighDateTime,
                information.ftLastWriteTime.dwLowDateTime);
}

std::optional<std::string> ReadFailureReason(const FileLocation& location) {
  const std::string& path = location.path;
  if (path.empty() || path.find('\0') != std::string::npos) return "invalid file name";
  std::wstring wide = win32::Widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return "Is a directory";
  }
  FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD error = GetLastError();
    std::string text = win32::SystemErrorText(error);
    return text.empty() ? "error " + std::to_string(error) : text;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return "not a regular file";
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const FileLocation& location, size_t max_bytes) {
  const std::string& path = location.path;
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::optional<std::string> octets = ReadOctets(win32::Widen(path), max_bytes, true);
  if (!octets) return std::nullopt;
  return DecodeText(*octets);
}

namespace {

void WriteWholeFileWith(const FileLocation& location, const std::string& content,
                        NewFileAccess access, SECURITY_ATTRIBUTES* given);

}  // namespace

void WriteWholeFile(const FileLocation& location, const std::string& content,
                    NewFileAccess access) {
  WriteWholeFileWith(location, content, access, nullptr);
}

void WriteWholeFileWithAccessOf(const FileLocation& location, const std::string& content,
                                const FileLocation& model) {
  std::optional<ModelSecurity> security;
  if (!model.path.empty() && model.path.find('\0') == std::string::npos) {
    security.emplace(win32::Widen(model.path));
  }
  WriteWholeFileWith(location, content, NewFileAccess::kCreatorOnly,
                     security ? security->attributes() : nullptr);
}

namespace {

void WriteWholeFileWith(const FileLocation& location, const std::string& content,
                        NewFileAccess access, SECURITY_ATTRIBUTES* given) {
  const std::string& path = location.path;
  if (path.empty() || path.find('\0') != std::string::npos) {
    throw WriteError(path, "invalid file name");
  }
  std::wstring target = win32::Widen(path);
  bool exists = CheckWritable(target, path);

  std::optional<std::string> start;
  if (exists) {
    start = ReadOctets(target, 4, false);
    if (!start) throw WriteErrorFromLastError(path);
  }
  // A new or empty file has no encoding or line ends of its own yet.
  std::string octets = start && !start->empty()
                           ? EncodeText(content, EncodingOf(*start))
                           : EncodeText(WithCrLf(content), TextEncoding::kAnsi);

  std::wstring temporary_path;
  HANDLE handle = CreateTemporaryBeside(target, access, &temporary_path, given);
  if (handle == INVALID_HANDLE_VALUE) {
    // A folder that we may not write, holding a file that we may.
    if (exists && GetLastError() == ERROR_ACCESS_DENIED) {
      RewriteInPlace(target, octets, path);
      return;
    }
    throw WriteErrorFromLastError(path);
  }
  // The guard comes first so that the handle is closed before the file is
  // deleted: Windows does not delete a file that is still open.
  TemporaryFile temporary(temporary_path);
  FileHandle file(handle);
  if (DWORD error = win32::WriteAll(file.get(), octets)) throw WriteErrorFromNumber(path, error);
  if (!FlushFileBuffers(file.get())) throw WriteErrorFromLastError(path);
  if (!file.Close()) throw WriteErrorFromLastError(path);
  if (exists) {
    ReplaceKeepingSecurity(target, temporary.path(), path);
  } else if (!SetFileAttributesW(temporary.path().c_str(), FILE_ATTRIBUTE_NORMAL) ||
             !MoveFileExW(temporary.path().c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    throw WriteErrorFromLastError(path);
  }
  temporary.Release();
}

}  // namespace

void PublishWholeFile(const FileLocation& location, const std::string& content) {
  const std::string& path = location.path;
  if (path.empty() || path.find('\0') != std::string::npos) {
    throw WriteError(path, "invalid file name");
  }
  const std::wstring target = win32::Widen(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw WriteError(path, "not a regular file");
  }
  std::wstring temporary_path;
  HANDLE handle = CreateTemporaryBeside(target, NewFileAccess::kAsFolder, &temporary_path);
  if (handle == INVALID_HANDLE_VALUE) throw WriteErrorFromLastError(path);
  TemporaryFile temporary(temporary_path);
  FileHandle file(handle);
  if (DWORD error = win32::WriteAll(file.get(), content)) throw WriteErrorFromNumber(path, error);
  if (!FlushFileBuffers(file.get())) throw WriteErrorFromLastError(path);
  if (!file.Close()) throw WriteErrorFromLastError(path);
  if (!SetFileAttributesW(temporary.path().c_str(), FILE_ATTRIBUTE_NORMAL) ||
      !MoveFileExW(temporary.path().c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw WriteErrorFromLastError(path);
  }
  temporary.Release();
}

void CheckWholeFileWritable(const FileLocation& file) {
  const std::string& path = file.path;
  if (path.empty() || path.find('\0') != std::string::npos) {
    throw WriteError(path, "invalid file name");
  }
  std::wstring target = win32::Widen(path);
  if (CheckWritable(target, path)) return;
  // A new file is made in its folder, which must exist.
  DWORD folder = GetFileAttributesW(DirectoryOf(target).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) throw WriteErrorFromLastError(path);
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    throw WriteErrorFromLastError(path);
  }
}

}  // namespace platform
