// The three writers of the POSIX layer (console, configuration file, log)
// share one rule for a write() that takes nothing: it fails, never loops. And
// the configuration writer's in-place write on a file system that reserves
// no room.
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <functional>

#include "platform/error.h"
#include "platform/os/console.h"
#include "platform/os/files.h"
#include "platform/os/log_file.h"
#include "support/child_process-posix.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// Every write in these tests hands the system this many octets, a length that
// nothing else in the process writes at once.
constexpr size_t kMarkedLength = 77;

bool InstallFilter(sock_filter* filter, size_t length) {
  sock_fprog program = {static_cast<unsigned short>(length), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// From here on every write() of exactly kMarkedLength octets returns 0
// without writing: a device that accepts nothing and reports no error. Other
// writes go through, among them those with which the sanitizers probe memory.
bool MakeMarkedWritesTakeNothing() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kMarkedLength, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return InstallFilter(filter, std::size(filter));
}

// From here on fallocate() fails with EOPNOTSUPP, as on a file system that
// cannot reserve room (NFSv3, some FUSE file systems, ZFS before 2.2).
bool MakeFallocateUnsupported() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fallocate, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return InstallFilter(filter, std::size(filter));
}

TEST(WriteAll, WriteThatTakesNothingFailsInEveryWriter) {
  test_support::TempDir dir("velmor-write-all");
  ASSERT_FALSE(dir.path().empty());
  std::string ini = dir.PathOf("velmor.ini");
  std::string log = dir.PathOf("log.txt");
  const std::string text(kMarkedLength, 'x');
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string expected;
  } cases[] = {
      // The console adds the line end.
      {"console", [&] { WriteConsoleLine(text.substr(1)); }, "E/A-Fehler 1117"},
      {"configuration file", [&] { WriteWholeFile(ini, text); },
       "Unable to write to " + ini + ": Input/output error"},
      {"log", [&] { AppendLockedLine(log, text); }, "E/A-Fehler 1117"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outcome = test_support::OutcomeInChild(
        [&]() -> std::string {
          if (!MakeMarkedWritesTakeNothing()) return "no system-call filter";
          try {
            c.write();
            return "no error";
          } catch (const Error& error) {
            return error.message();
          }
        },
        5);
    if (outcome == "no system-call filter") GTEST_SKIP() << "seccomp filters are not allowed here";
    EXPECT_EQ(outcome, c.expected);
  }
}

// A key added in place to a 5101-octet file, in a directory that the account
// may not write, where the file system reserves no room: the write goes on
// without the reservation. (An emulated reservation reads a byte of each
// block that the file already has, which the descriptor opened for writing
// only cannot.)
TEST(WriteAll, InPlaceWriteWhereNoRoomCanBeReserved) {
  test_support::TempDir dir("velmor-no-fallocate");
  ASSERT_FALSE(dir.path().empty());
  std::string ini = dir.PathOf("velmor.ini");
  const std::string old_text = "[Misc]\nNote=" + std::string(5101 - 13, 'x') + "\n";
  ASSERT_EQ(old_text.size(), 5101u);
  test_support::WriteFileOctets(ini, old_text);
  const std::string text = old_text + "Force=0\n";
  // Root may write any directory: the write then runs as an account that
  // owns the file and not the directory.
  const bool as_root = geteuid() == 0;
  const uid_t account = 65534;
  ASSERT_EQ(chmod(dir.path().c_str(), as_root ? 0755 : 0555), 0);
  if (as_root) {
    ASSERT_EQ(chown(ini.c_str(), account, account), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat(ini.c_str(), &before), 0);

  std::string outcome = test_support::OutcomeInChild(
      [&]() -> std::string {
        if (as_root &&
            (setgroups(0, nullptr) != 0 || setgid(account) != 0 || setuid(account) != 0)) {
          return "could not drop root";
        }
        if (!MakeFallocateUnsupported()) return "no system-call filter";
        try {
          WriteWholeFile(ini, text);
          return "written";
        } catch (const Error& error) {
          return error.message();
        }
      },
      5);
  chmod(dir.path().c_str(), 0700);
  if (outcome == "no system-call filter") GTEST_SKIP() << "seccomp filters are not allowed here";
  EXPECT_EQ(outcome, "written");
  EXPECT_TRUE(test_support::ReadFileOctets(ini) == text) << "the file does not hold the new text";
  struct stat after {};
  ASSERT_EQ(stat(ini.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace platform
