// Stop requests on POSIX: SIGTERM, SIGINT and SIGHUP. The handler records the
// signal and writes one octet into a pipe whose other end every socket wait
// polls, so a wait ends at once even when the signal went to another thread
// (the name resolver's). The pipe is never drained: every later wait ends at
// once too.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/run_end-posix.h"
#include "platform/os/run_end.h"

namespace platform {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int wake_read = -1;
volatile sig_atomic_t wake_write = -1;

void OnStopSignal(int signal_number) {
  const int saved = errno;
  run_end_detail::RecordStop(signal_number);
  const int fd = wake_write;
  if (fd >= 0) {
    const char octet = 1;
    if (write(fd, &octet, 1) < 0) {
      // Full or closed: a stop is already waiting to be read, or nobody waits.
    }
  }
  errno = saved;
}

}  // namespace

namespace run_end_detail {

const char* StopName(int code) {
  switch (code) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace run_end_detail

int StopWakeDescriptor() { return wake_read; }

void ForgetRunEnd() {
  run_end_detail::ForgetRecorded();
  char octets[64];
  if (wake_read >= 0) {
    while (read(wake_read, octets, sizeof(octets)) > 0) {
    }
  }
}

void CatchStopRequests() {
  if (wake_read < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read = ends[0];
      wake_write = ends[1];
    }
    // Without a pipe the waits still end at their next EINTR or time bound.
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  // A second signal of the same kind ends the process as it would have.
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : kStopSignals) {
    struct sigaction before {};
    if (sigaction(signal_number, nullptr, &before) != 0) continue;
    // A signal ignored by whoever started the run (nohup) stays ignored.
    if (before.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace platform
