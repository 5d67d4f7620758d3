/// The end of the run that every wait for the network obeys: one deadline for
/// the whole run, and a stop that the system asks for (SIGTERM, SIGINT or
/// SIGHUP on POSIX; Ctrl+C, Ctrl+Break, the console's close, a log-off or a
/// shut-down on Windows). Once either has come, the wait in progress ends with
/// the run's error and no new one starts, so the run driver can report it and
/// keep what the run has learnt.
///
/// The program has one thread that waits; the stop may come from a signal
/// handler (POSIX) or from the console's own thread (Windows).
#pragma once

#include <chrono>

#include "platform/error.h"

namespace platform {

using RunClock = std::chrono::steady_clock;

/// From now on, the run ends at `deadline`; `seconds` is its length as
/// configured, for the error's message.
void SetRunDeadline(RunClock::time_point deadline, std::chrono::seconds seconds);

/// The run's deadline; time_point::max() while none is set.
RunClock::time_point RunDeadline();

/// Catches the system's requests to stop for the rest of the process. A
/// second request of the same kind ends the process as the system would
/// (POSIX; on Windows the system itself ends it a few seconds after a close).
void CatchStopRequests();

/// Whether a stop has been asked for.
bool RunStopRequested();

/// ERunStopped "The run was stopped (SIGTERM); the request in progress was
/// abandoned." once a stop has been asked for; else ERunDeadline "The run
/// took longer than its 150 s (RunSeconds); the request in progress was
/// abandoned." once the deadline has passed; else returns.
void RaiseIfRunEnded();

/// Whether `error` is one that RaiseIfRunEnded raises: no caller tries
/// anything else after it.
bool EndsTheRun(const Error& error);

/// The end of a wait that would otherwise end at `own`: never after the
/// run's deadline.
inline RunClock::time_point WaitEnd(RunClock::time_point own) {
  const RunClock::time_point deadline = RunDeadline();
  return own < deadline ? own : deadline;
}

/// For tests: no deadline and no stop, as at the start of the process.
void ForgetRunEnd();

namespace run_end_detail {
/// Records a stop; `code` names it (see StopName). Safe in a signal handler.
void RecordStop(int code);
/// The code of the recorded stop, 0 when none.
int RecordedStop();
/// "SIGTERM", "Ctrl+Break" and the like.
const char* StopName(int code);
/// Forgets the stop and the deadline (ForgetRunEnd does the platform's rest).
void ForgetRecorded();
}  // namespace run_end_detail

}  // namespace platform
