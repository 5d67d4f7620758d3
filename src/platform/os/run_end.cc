#include "platform/os/run_end.h"

#include <atomic>
#include <string>

namespace platform {

namespace {

// Lock-free, so that a signal handler and the console's thread may set it.
std::atomic<int> recorded_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

RunClock::time_point run_deadline = RunClock::time_point::max();
std::chrono::seconds run_seconds{0};

constexpr char kAbandoned[] = "; the request in progress was abandoned.";

}  // namespace

namespace run_end_detail {

void RecordStop(int code) {
  int none = 0;
  recorded_stop.compare_exchange_strong(none, code);  // the first one counts
}

int RecordedStop() { return recorded_stop.load(); }

}  // namespace run_end_detail

void SetRunDeadline(RunClock::time_point deadline, std::chrono::seconds seconds) {
  run_deadline = deadline;
  run_seconds = seconds;
}

RunClock::time_point RunDeadline() { return run_deadline; }

bool RunStopRequested() { return run_end_detail::RecordedStop() != 0; }

void RaiseIfRunEnded() {
  if (const int stop = run_end_detail::RecordedStop(); stop != 0) {
    throw Error(kind::kRunStopped, std::string("The run was stopped (") +
                                       run_end_detail::StopName(stop) + ")" + kAbandoned);
  }
  if (RunClock::now() >= run_deadline) {
    throw Error(kind::kRunDeadline, "The run took longer than its " +
                                        std::to_string(run_seconds.count()) +
                                        " s (RunSeconds)" + kAbandoned);
  }
}

bool EndsTheRun(const Error& error) {
  return error.kind() == kind::kRunStopped || error.kind() == kind::kRunDeadline;
}

namespace run_end_detail {

void ForgetRecorded() {
  recorded_stop.store(0);
  run_deadline = RunClock::time_point::max();
  run_seconds = std::chrono::seconds(0);
}

}  // namespace run_end_detail

}  // namespace platform
