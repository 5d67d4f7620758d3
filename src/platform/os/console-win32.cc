// The console on Windows. Each line is converted from UTF-8 into one code
// page, the console's output code page when standard output is a console and
// the system's ANSI code page when it is redirected to a file or a pipe, and
// ended by CR LF. Every line is handed to the system as soon as it is
// complete, on a console and when redirected alike.
#include <windows.h>

#include <string>

#include "platform/os/console.h"
#include "platform/os/io_error.h"
#include "platform/os/windows-win32.h"
#include "platform/os/write_all-win32.h"

namespace platform {

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

std::string EncodedLine(HANDLE handle, std::string_view text) {
  UINT code_page = IsConsole(handle) ? GetConsoleOutputCP() : GetACP();
  std::string line = win32::Utf8ToCodePage(text, code_page);
  line += "\r\n";
  return line;
}

// Writes all octets; returns the Windows error number of a failure or 0.
DWORD WriteToStandardHandle(HANDLE handle, std::string_view octets) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  return win32::WriteAll(handle, octets);
}

}  // namespace

void PrepareConsole() {
  // A scheduled run has nobody to click away a "no disk in drive" box.
  SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// Windows has no journal stream: the priority changes nothing.
void WriteConsoleLine(std::string_view text, LinePriority /*priority*/) {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (DWORD error = WriteToStandardHandle(handle, EncodedLine(handle, text))) {
    throw InOutErrorFromSystem(static_cast<int>(error));
  }
}

void WriteErrorLine(std::string_view text) noexcept {
  try {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    WriteToStandardHandle(handle, EncodedLine(handle, text));
  } catch (...) {
    // Out of memory while reporting: nothing more can be said.
  }
}

void WriteErrorLine(std::string_view text, LinePriority /*priority*/) noexcept {
  WriteErrorLine(text);
}

void WriteTraceLine(std::string_view text) noexcept { WriteErrorLine(text); }

}  // namespace platform
