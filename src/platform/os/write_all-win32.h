/// Writing a whole buffer to a Windows handle, the one rule that the console,
/// the configuration writer and the log writer share on Windows.
#pragma once

#include <windows.h>

#include <string_view>

namespace platform::win32 {

/// Writes every octet of `octets` to `handle` (at its current position, or
/// after the last byte for a handle opened to append), at most 64 KiB per
/// WriteFile call. A short write goes on with the rest; a write that takes
/// nothing of a non-empty rest fails with ERROR_IO_DEVICE (1117, the number
/// that EIO stands for on POSIX), since the system then makes no progress and
/// repeating it could go on for ever. Returns 0 when everything was written,
/// else the Windows error number of the failure; what was written before a
/// failure stays written.
DWORD WriteAll(HANDLE handle, std::string_view octets);

}  // namespace platform::win32
