// Stop requests on Windows: the console's control events. The handler runs on
// a thread of the system's; the socket waits look at the recorded stop at
// least every kStopCheckInterval (see net/winsock-win32.cc).
#include <windows.h>

#include "platform/os/run_end-win32.h"
#include "platform/os/run_end.h"

namespace platform {

namespace {

// The codes of RecordStop: the event's number plus one, as 0 means none.
int CodeOf(DWORD event) { return static_cast<int>(event) + 1; }

// The system ends a process about 5 s after a close event; the run's own end
// comes well before.
constexpr DWORD kCloseWaitMilliseconds = 10000;

}  // namespace

namespace run_end_detail {

const char* StopName(int code) {
  switch (code - 1) {
    case CTRL_C_EVENT:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
      return "the console was closed";
    case CTRL_LOGOFF_EVENT:
      return "log-off";
    case CTRL_SHUTDOWN_EVENT:
      return "shut-down";
    default:
      return "a console event";
  }
}

}  // namespace run_end_detail

namespace win32 {

BOOL WINAPI ConsoleStopHandler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (RunStopRequested()) return FALSE;  // the second one: the system's way
      run_end_detail::RecordStop(CodeOf(event));
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      run_end_detail::RecordStop(CodeOf(event));
      Sleep(kCloseWaitMilliseconds);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace win32

void ForgetRunEnd() { run_end_detail::ForgetRecorded(); }

void CatchStopRequests() { SetConsoleCtrlHandler(win32::ConsoleStopHandler, TRUE); }

}  // namespace platform
