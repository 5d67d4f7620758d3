#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os/process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using test_support::ReadFileOctets;
using test_support::WriteFileOctets;

// Runs `start` with this process's standard error on a pipe, and returns what
// arrived there until every writer had closed it: a program, or a process it
// started, that is still alive keeps the pipe open (after 20 s of that the
// read gives up and says so).
std::string StandardErrorOf(const ProgramStart& start, ProgramEnd* end) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return "no pipe";
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, write_end);
  *end = RunProgram(start);
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(write_end);
  std::string text;
  const DWORD give_up = GetTickCount() + 20000;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr)) break;  // all closed
    if (available == 0) {
      if (static_cast<LONG>(GetTickCount() - give_up) > 0) {
        text += "<still open>";
        break;
      }
      Sleep(20);
      continue;
    }
    char buffer[512];
    DWORD got = 0;
    if (!ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) || got == 0) break;
    text.append(buffer, got);
  }
  CloseHandle(read_end);
  return text;
}

class RunProgramTest : public testing::Test {
 protected:
  // A batch file, which Windows runs through its command interpreter.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.PathOf(name);
    WriteFileOctets(path, "@echo off\r\n" + body);
    return path;
  }
  test_support::TempDir dir_{"velmor-process"};
};

TEST_F(RunProgramTest, PassesArgumentsAndEnvironment) {
  SetEnvironmentVariableW(L"VELMOR_TEST_REPLACED", L"inherited");
  SetEnvironmentVariableW(L"VELMOR_TEST_KEPT", L"kept");
  const std::string record = dir_.PathOf("record.txt");
  ProgramStart start;
  start.path = Script("hook.cmd", "echo arg:%1>\"" + record + "\"\r\n"
                                  "echo replaced:%VELMOR_TEST_REPLACED%>>\"" + record + "\"\r\n"
                                  "echo kept:%VELMOR_TEST_KEPT%>>\"" + record + "\"\r\n"
                                  "echo to-stdout\r\n"
                                  "exit /b 3\r\n");
  start.arguments = {"updated"};
  start.environment = {{"velmor_test_replaced", "new value"}};
  ProgramEnd end;
  const std::string standard_error = StandardErrorOf(start, &end);
  SetEnvironmentVariableW(L"VELMOR_TEST_REPLACED", nullptr);
  SetEnvironmentVariableW(L"VELMOR_TEST_KEPT", nullptr);
  EXPECT_EQ(end.outcome, ProgramEnd::Outcome::kExited);
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_EQ(ReadFileOctets(record), "arg:updated\r\nreplaced:new value\r\nkept:kept\r\n");
  EXPECT_NE(standard_error.find("to-stdout"), std::string::npos) << standard_error;
}

TEST_F(RunProgramTest, KillsAProgramPastItsLimitWithWhatItStarted) {
  // The batch file starts a second interpreter that loops on, with standard
  // error open, and then loops itself; the pipe ends only once both are gone.
  const std::string loop = Script("loop.cmd", ":again\r\ngoto again\r\n");
  ProgramStart start;
  start.path = Script("slow.cmd", "start /b cmd /c \"" + loop + "\"\r\n:again\r\ngoto again\r\n");
  start.time_limit = std::chrono::milliseconds(1500);
  ProgramEnd end;
  EXPECT_EQ(StandardErrorOf(start, &end), "");
  EXPECT_EQ(end.outcome, ProgramEnd::Outcome::kKilled);
}

TEST_F(RunProgramTest, ReportsAProgramThatCannotStart) {
  ProgramStart missing;
  missing.path = dir_.PathOf("missing.exe");
  EXPECT_EQ(RunProgram(missing).outcome, ProgramEnd::Outcome::kNotStarted);
  ProgramStart folder;
  folder.path = dir_.path().string();
  const ProgramEnd end = RunProgram(folder);
  EXPECT_EQ(end.outcome, ProgramEnd::Outcome::kNotStarted);
  EXPECT_EQ(end.reason, "not a regular file");
}

}  // namespace
}  // namespace platform
