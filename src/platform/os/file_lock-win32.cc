// The directory lock on Windows: a lock file opened with no sharing at all,
// so a second opener fails with a sharing violation until the first closes
// it, and FILE_FLAG_DELETE_ON_CLOSE removes the file with the last handle,
// also when the process dies.
#include <windows.h>

#include <thread>

#include "platform/os/file_lock.h"
#include "platform/os/files.h"
#include "platform/os/windows-win32.h"

namespace platform {

DirectoryLock::~DirectoryLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::string> DirectoryLock::Acquire(const Directory& /*directory*/,
                                                  const std::string& lock_file_path,
                                                  std::chrono::milliseconds max_wait) {
  const std::wstring path = win32::Widen(lock_file_path);
  const auto deadline = std::chrono::steady_clock::now() + max_wait;
  while (true) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<intptr_t>(file);
      return std::nullopt;
    }
    const DWORD error = GetLastError();
    // A file that another holder has just closed can be "delete pending" for a
    // moment, which refuses access; both mean: held, try again.
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!held) return win32::SystemErrorText(error);
    if (std::chrono::steady_clock::now() >= deadline) {
      return WaitedTooLong(max_wait);
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
}

}  // namespace platform
