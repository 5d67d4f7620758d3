#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/os/process.h"
#include "platform/os/run_end.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using test_support::ReadFileOctets;
using test_support::WriteFileOctets;

// Runs `start` with this process's standard error on a pipe, and returns what
// arrived there until every writer had closed it: a program or a child of it
// that is still alive keeps the pipe open, so the read would not end (it
// gives up after `give_up_ms` and says so).
std::string StandardErrorOf(const ProgramStart& start, ProgramEnd* end, int give_up_ms = 20000) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return "no pipe";
  const int saved = dup(STDERR_FILENO);
  dup2(pipe_ends[1], STDERR_FILENO);
  close(pipe_ends[1]);
  *end = RunProgram(start);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  char buffer[512];
  for (;;) {
    struct pollfd wanted {pipe_ends[0], POLLIN, 0};
    if (poll(&wanted, 1, give_up_ms) <= 0) {
      text += "<still open>";
      break;
    }
    ssize_t n = read(pipe_ends[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_ends[0]);
  return text;
}

class RunProgramTest : public testing::Test {
 protected:
  std::string Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    const std::string path = dir_.PathOf(name);
    WriteFileOctets(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), mode);
    return path;
  }
  test_support::TempDir dir_{"velmor-process"};
};

TEST_F(RunProgramTest, PassesArgumentsAndEnvironmentWithoutAShell) {
  setenv("VELMOR_TEST_REPLACED", "inherited", 1);
  setenv("VELMOR_TEST_KEPT", "kept", 1);
  const std::string record = dir_.PathOf("record");
  ProgramStart start;
  start.path = Script("hook", "for a in \"$@\"; do echo \"arg:$a\"; done > '" + record +
                                  "'\n"
                                  "echo \"replaced:$VELMOR_TEST_REPLACED\" >> '" + record + "'\n"
                                  "echo \"kept:$VELMOR_TEST_KEPT\" >> '" + record + "'\n"
                                  "echo to-stdout; echo to-stderr >&2; exit 3\n");
  // Shell syntax in an argument stays one argument as written.
  start.arguments = {"updated", "$(touch x) ; *"};
  start.environment = {{"VELMOR_TEST_REPLACED", "new value"}};
  ProgramEnd end;
  const std::string standard_error = StandardErrorOf(start, &end);
  unsetenv("VELMOR_TEST_REPLACED");
  unsetenv("VELMOR_TEST_KEPT");
  EXPECT_EQ(end.outcome, ProgramEnd::Outcome::kExited);
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_EQ(ReadFileOctets(record),
            "arg:updated\narg:$(touch x) ; *\nreplaced:new value\nkept:kept\n");
  EXPECT_EQ(standard_error, "to-stdout\nto-stderr\n");
}

TEST_F(RunProgramTest, KillsAProgramPastItsLimitWithWhatItStarted) {
  // The child sleeps on in the background with standard error open; the
  // pipe reaches its end only once both are gone.
  ProgramStart start;
  start.path = Script("slow", "sleep 60 &\nsleep 60\n");
  start.time_limit = std::chrono::milliseconds(300);
  ProgramEnd end;
  EXPECT_EQ(StandardErrorOf(start, &end), "");
  EXPECT_EQ(end.outcome, ProgramEnd::Outcome::kKilled);
}

TEST_F(RunProgramTest, AStoppedRunKillsItsProgramAndStartsNoOther) {
  CatchStopRequests();
  ProgramStart start;
  start.path = Script("slow", "sleep 60 &\nsleep 60\n");
  start.time_limit = std::chrono::milliseconds(60000);
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(getpid(), SIGTERM);
  });
  ProgramEnd end;
  EXPECT_EQ(StandardErrorOf(start, &end, 10000), "");  // both sleeps are gone
  stopper.join();
  EXPECT_EQ(end.outcome, ProgramEnd::Outcome::kStopped);
  const std::string record = dir_.PathOf("started");
  start.path = Script("recording", "touch '" + record + "'\n");
  EXPECT_EQ(RunProgram(start).outcome, ProgramEnd::Outcome::kNotStarted);
  EXPECT_NE(access(record.c_str(), F_OK), 0);
  ForgetRunEnd();
}

TEST_F(RunProgramTest, ReportsAProgramThatCannotStart) {
  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing", dir_.PathOf("missing"), "No such file or directory"},
      {"not executable", Script("plain", "exit 0\n", 0644), "Permission denied"},
      {"directory", dir_.path().string(), "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramStart start;
    start.path = c.path;
    const ProgramEnd end = RunProgram(start);
    EXPECT_EQ(end.outcome, ProgramEnd::Outcome::kNotStarted);
    EXPECT_EQ(end.reason, c.reason);
  }
}

}  // namespace
}  // namespace platform
