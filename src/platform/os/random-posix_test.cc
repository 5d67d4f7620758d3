#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/os/random.h"

namespace platform {
namespace {

// Makes every getrandom call of this process fail with `error`, as a kernel
// without the call would. Meant for a child process: it cannot be undone.
bool DenyGetrandom(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The outcome of RandomU16 in a child whose getrandom fails with ENOSYS:
// "kind: message" of the error raised, or a word for what else happened.
std::string RandomU16WithoutGetrandom() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    std::string outcome = "no filter";
    if (DenyGetrandom(ENOSYS)) {
      try {
        RandomU16();
        outcome = "no failure";
      } catch (const Error& error) {
        outcome = error.kind() + ": " + error.message();
      }
    }
    ssize_t written = write(pipe_ends[1], outcome.data(), outcome.size());
    _exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string outcome;
  char chunk[256];
  for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
    outcome.append(chunk, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return child > 0 ? outcome : "no child";
}

TEST(RandomU16, AFailingSourceIsAnOsErrorWithItsReason) {
  std::string outcome = RandomU16WithoutGetrandom();
  if (outcome == "no filter") GTEST_SKIP() << "seccomp filters are not permitted here";
  if (outcome == "no failure") {
    GTEST_SKIP() << "the C library serves getrandom without the system call here";
  }
  EXPECT_EQ(outcome, "EOSError: The system's randomness is not available (getrandom: " +
                         std::string(std::strerror(ENOSYS)) + ")");
}

}  // namespace
}  // namespace platform
