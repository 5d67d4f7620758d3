// The log file on Windows. The share mode gives write access to this process
// alone while the file is open: others may read it, and an open while another
// process holds it for writing fails at once with the sharing violation (32).
// FILE_APPEND_DATA without FILE_WRITE_DATA puts every write after the file's
// last byte. Windows error numbers go to InOutError unchanged.
//
// A new log gets no access list of its own (unlike velmor.ini, which holds
// passwords): it takes the folder's inherited entries, so that an account
// granted the folder, such as the scheduled task's, may append to a log that
// another account's run created, and the other way round.
#include <windows.h>

#include <string>

#include "platform/os/file_handle-win32.h"
#include "platform/os/io_error.h"
#include "platform/os/log_file.h"
#include "platform/os/windows-win32.h"
#include "platform/os/write_all-win32.h"

namespace platform {
namespace {

[[noreturn]] void RaiseLastError() { throw InOutError(static_cast<int>(GetLastError())); }

HANDLE OpenForAppending(const std::string& path) {
  HANDLE handle = CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) RaiseLastError();
  return handle;
}

// Windows refuses to open a read-only file for writing in the first place;
// a superuser on a system that emulates Windows may get it opened all the
// same, so the attribute is looked at once more.
void RefuseReadOnly(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) RaiseLastError();
  if (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    throw InOutError(io_error::kAccessDenied);
  }
}

}  // namespace

// The log's text is kept in the system's ANSI code page, as it was when the
// program started, with the code page's substitutes for what it cannot hold.
std::string EncodeForLog(std::string_view text) {
  static const UINT code_page = GetACP();
  return win32::Utf8ToCodePage(text, code_page);
}

void AppendLockedLine(const FileLocation& location, std::string_view bytes) {
  const std::string& path = location.path;
  // A path with a NUL character would name a different file to the system.
  if (path.find('\0') != std::string::npos) throw InOutError(io_error::kPathNotFound);

  win32::FileHandle file(OpenForAppending(path));
  if (GetFileType(file.get()) != FILE_TYPE_DISK) throw InOutError(io_error::kAccessDenied);
  RefuseReadOnly(file.get());
  // The whole line goes to the system in one write; only a short write makes
  // a second one.
  if (DWORD error = win32::WriteAll(file.get(), bytes)) throw InOutError(static_cast<int>(error));
  if (!file.Close()) RaiseLastError();
}

}  // namespace platform
