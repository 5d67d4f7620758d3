// Windows hands main() the arguments in the ANSI code page, which cannot hold
// every file name; the command line and the environment are read as UTF-16
// from the system instead.
#include <windows.h>
#include <shellapi.h>

#include "platform/os/process.h"
#include "platform/os/windows-win32.h"

namespace platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(win32::Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::optional<std::string> EnvironmentVariable(const char* name) {
  const std::wstring wide_name = win32::Widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // A buffer too small gets the size needed, terminator included.
    if (length < value.size()) {
      value.resize(length);
      return win32::Utf8FromWide(value);
    }
    value.resize(length);
  }
}

// A file that the process creates belongs to the account that runs it, and
// the folder's access list decides who else may write it; there is no owner
// to take on.
std::optional<std::string> AdoptOwnerOf(const Directory&) { return std::nullopt; }

}  // namespace platform
