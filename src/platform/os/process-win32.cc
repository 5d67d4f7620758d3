// Windows hands main() the arguments in the ANSI code page, which cannot hold
// every file name; the command line and the environment are read as UTF-16
// from the system instead.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cwctype>

#include "platform/os/process.h"
#include "platform/os/run_end.h"
#include "platform/os/windows-win32.h"

namespace platform {

namespace {

// An owned handle of any kind; null and INVALID_HANDLE_VALUE own nothing.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// One argument as CommandLineToArgvW reads it back: as it is when it holds
// no blank and no quote, else in double quotes, a quote escaped with a
// backslash, and the backslashes before a quote (or before the closing
// quote) doubled.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towupper(x) == std::towupper(y);
         });
}

// The environment block of a started program: this process's own, the names
// that `extra` sets left out (names match in any letter case, as Windows
// reads them), then `extra`; each entry ends in a null, the block in another.
std::wstring EnvironmentBlockWith(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::wstring, std::wstring>> wide_extra;
  for (const auto& [name, value] : extra) {
    wide_extra.emplace_back(win32::Widen(name), win32::Widen(value));
  }
  std::wstring block;
  if (LPWCH own = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Entries such as "=C:=C:\\" start with "=", which is part of the name.
      const std::wstring_view name = text.substr(0, text.find(L'=', 1));
      bool replaced = false;
      for (const auto& [extra_name, value] : wide_extra) {
        replaced = replaced || SameName(extra_name, name);
      }
      if (!replaced) {
        block.append(text);
        block += L'\0';
      }
    }
    FreeEnvironmentStringsW(own);
  }
  for (const auto& [name, value] : wide_extra) {
    block += name + L"=" + value;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

HANDLE InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

std::string ReasonOf(DWORD error) {
  std::string text = win32::SystemErrorText(error);
  return text.empty() ? "Windows error " + std::to_string(error) : text;
}

}  // namespace

ProgramEnd RunProgram(const ProgramStart& start) {
  ProgramEnd end;
  if (RunStopRequested()) {
    end.reason = "the run was stopped";
    return end;
  }
  const std::wstring path = win32::Widen(start.path);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    end.reason = ReasonOf(GetLastError());
    return end;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    end.reason = "not a regular file";
    return end;
  }
  std::wstring command_line = QuotedArgument(path);
  for (const std::string& argument : start.arguments) {
    command_line += L" " + QuotedArgument(win32::Widen(argument));
  }
  std::wstring environment = EnvironmentBlockWith(start.environment);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr));
  OwnedHandle output(InheritableCopy(GetStdHandle(STD_ERROR_HANDLE)));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.valid() ? input.get() : nullptr;
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();

  // Everything the program starts stays in its job, and goes with it.
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) {
    end.reason = ReasonOf(GetLastError());
    return end;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                          sizeof(limits));

  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                      environment.data(), nullptr, &startup, &process)) {
    end.reason = ReasonOf(GetLastError());
    return end;
  }
  OwnedHandle process_handle(process.hProcess);
  OwnedHandle thread_handle(process.hThread);
  if (!AssignProcessToJobObject(job.get(), process.hProcess)) {
    // Taken first: the calls below set the last error again.
    const DWORD error = GetLastError();
    // Without the job its children could not be stopped with it.
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
    end.reason = ReasonOf(error);
    return end;
  }
  ResumeThread(process.hThread);
  // Waited for in slices, so that a stop of the run is seen within 50 ms.
  const auto limit = WaitEnd(RunClock::now() + start.time_limit);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(limit - RunClock::now()).count();
    const DWORD slice = static_cast<DWORD>(std::clamp<long long>(left, 0, 50));
    if (WaitForSingleObject(process.hProcess, slice) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      end.outcome = ProgramEnd::Outcome::kExited;
      end.exit_code = static_cast<int>(code);
      return end;
    }
    if (left <= 0 || RunStopRequested()) break;
  }
  TerminateJobObject(job.get(), 1);
  WaitForSingleObject(process.hProcess, 5000);
  end.outcome =
      RunStopRequested() ? ProgramEnd::Outcome::kStopped : ProgramEnd::Outcome::kKilled;
  return end;
}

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
