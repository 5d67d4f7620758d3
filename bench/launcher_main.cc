// The launcher: reads launch requests on stdin, runs each program to its end
// (killing it when it overruns its time limit) and answers with the wall time
// and the rusage that wait4 reports. It is linked statically and stays small,
// so what a measured child shares with it before exec hardly counts in the
// child's peak RSS. It ends when the bench closes the pipe, when the bench
// dies, or after the lifetime given as its only argument (seconds).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "launch_protocol.h"

namespace {

int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t ToNs(const timeval& value) {
  return static_cast<int64_t>(value.tv_sec) * 1000000000 + value.tv_usec * 1000;
}

std::vector<char*> Pointers(std::vector<std::string>& items) {
  std::vector<char*> pointers;
  for (std::string& item : items) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Waits for `pid` until `timeout_ms` has passed; true when it ended in time.
bool WaitForExit(pid_t pid, uint32_t timeout_ms) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return true;  // no pidfd: wait4 blocks, the lifetime alarm bounds it
  pollfd entry{pidfd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, static_cast<int>(timeout_ms));
  } while (ready < 0 && errno == EINTR);
  close(pidfd);
  return ready > 0;
}

bench::LaunchResult Launch(bench::LaunchRequest& request) {
  bench::LaunchResult result;
  if (request.argv.empty()) {
    result.code = EINVAL;
    return result;
  }
  std::vector<char*> argv = Pointers(request.argv);
  std::vector<char*> envp = Pointers(request.env);
  const char* output = request.output_path.empty() ? "/dev/null" : request.output_path.c_str();
  int out_fd = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out_fd < 0 || in_fd < 0) {
    result.code = errno;
    if (out_fd >= 0) close(out_fd);
    if (in_fd >= 0) close(in_fd);
    return result;
  }

  int64_t start = NowNs();
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(out_fd, 2) < 0 ||
        chdir(request.cwd.c_str()) != 0) {
      _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_fd);
  close(in_fd);
  if (pid < 0) {
    result.code = errno;
    return result;
  }
  bool in_time = WaitForExit(pid, request.timeout_ms);
  if (!in_time) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.wall_ns = NowNs() - start;
  result.user_ns = ToNs(usage.ru_utime);
  result.system_ns = ToNs(usage.ru_stime);
  result.max_rss_kib = usage.ru_maxrss;
  if (!in_time) {
    result.outcome = bench::LaunchOutcome::kTimedOut;
  } else if (WIFEXITED(status)) {
    result.outcome = bench::LaunchOutcome::kExited;
    result.code = WEXITSTATUS(status);
  } else {
    result.outcome = bench::LaunchOutcome::kSignalled;
    result.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  long lifetime = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 900;
  alarm(static_cast<unsigned>(lifetime > 0 ? lifetime : 900));
  bench::LaunchRequest request;
  while (bench::ReceiveRequest(0, &request)) {
    bench::LaunchResult result = Launch(request);
    if (!bench::SendResult(1, result)) break;
  }
  return 0;
}
