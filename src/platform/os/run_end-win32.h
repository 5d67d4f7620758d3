/// The Windows side of the run's end (run_end.h).
#pragma once

#include <windows.h>

namespace platform::win32 {

/// The console control handler that CatchStopRequests installs: Ctrl+C and
/// Ctrl+Break record a stop (a second one ends the process as the system
/// would); a close, a log-off or a shut-down record one and then hold the
/// console's thread, since the system ends the process as soon as it returns,
/// until the run has ended the process itself (the system waits at most a few
/// seconds).
BOOL WINAPI ConsoleStopHandler(DWORD event);

}  // namespace platform::win32
