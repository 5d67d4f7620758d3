#include "platform/os/write_all-win32.h"

namespace platform::win32 {

DWORD WriteAll(HANDLE handle, std::string_view octets) {
  constexpr DWORD kMaxChunk = 65536;
  while (!octets.empty()) {
    DWORD chunk = octets.size() > kMaxChunk ? kMaxChunk : static_cast<DWORD>(octets.size());
    DWORD written = 0;
    if (!WriteFile(handle, octets.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_IO_DEVICE;
    octets.remove_prefix(written);
  }
  return 0;
}

}  // namespace platform::win32
