#include "platform/os/log_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/error.h"

namespace platform {
namespace {

constexpr char kAccessDenied[] = "Dateizugriff verweigert";
constexpr char kPathNotFound[] = "Das System kann den angegebenen Pfad nicht finden";

// Descriptors open in this process; a call that leaks one shows here.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Runs `call` and returns the message of the EInOutError it raises, or
// "no error" / the other kind, so that one comparison checks everything.
std::string OutcomeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& error) {
    if (error.kind() != kind::kInOut) return "kind " + error.kind();
    return error.message();
  }
  return "no error";
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmor-log-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/log.txt";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The content of a regular file; empty for anything else.
  static std::string ReadAll(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) return "";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  // True when this process can take the lock on the file right now, that is,
  // nobody (the code under test included) still holds it.
  bool LockIsFree() const {
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(LogFileTest, RefusedOpensLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& dir)> prepare;  // returns the path
    const char* expected;
  } cases[] = {
      {"read-only log file",
       [](const std::string& dir) {
         std::string path = dir + "/log.txt";
         WriteAll(path, "old line\r\n");
         chmod(path.c_str(), 0444);
         return path;
       },
       kAccessDenied},
      {"directory named log.txt",
       [](const std::string& dir) {
         std::string path = dir + "/log.txt";
         mkdir(path.c_str(), 0755);
         return path;
       },
       kAccessDenied},
      {"missing directory",
       [](const std::string& dir) { return dir + "/gone/log.txt"; }, kPathNotFound},
      {"a file where a directory should be",
       [](const std::string& dir) {
         WriteAll(dir + "/plain", "");
         return dir + "/plain/log.txt";
       },
       kPathNotFound},
      {"NUL inside the path",
       [](const std::string& dir) { return dir + std::string("/log.txt\0.bak", 13); },
       kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    std::string path = c.prepare(dir_);
    std::string before = ReadAll(path);
    bool had_log = std::filesystem::exists(path_);
    int descriptors = OpenDescriptorCount();

    EXPECT_EQ(OutcomeOf([&] { AppendLockedLine(path, "new\r\n"); }), c.expected);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(std::filesystem::exists(path_), had_log);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
}

TEST_F(LogFileTest, FileHeldByAnotherWriterFailsAtOnceWithSharingViolation) {
  WriteAll(path_, "old\r\n");
  // flock locks belong to an open file description, so a second open in this
  // process competes exactly like another process would.
  int holder = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OutcomeOf([&] { AppendLockedLine(path_, "new\r\n"); }), "E/A-Fehler 32");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(ReadAll(path_), "old\r\n");

  close(holder);
  AppendLockedLine(path_, "new\r\n");
  EXPECT_EQ(ReadAll(path_), "old\r\nnew\r\n");
}

TEST_F(LogFileTest, FileIsReleasedAfterEveryCall) {
  int descriptors = OpenDescriptorCount();
  AppendLockedLine(path_, "one\r\n");
  EXPECT_TRUE(LockIsFree());
  EXPECT_EQ(OpenDescriptorCount(), descriptors);

  // A failed write: /dev/full takes nothing and reports a full disk.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this system";
  EXPECT_EQ(OutcomeOf([] { AppendLockedLine(std::string("/dev/full"), "line\r\n"); }),
            "E/A-Fehler 112");
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST_F(LogFileTest, ReadOnlyCheckSparesAFileThisCallCreated) {
  mode_t old_mask = umask(0222);
  std::string outcome = OutcomeOf([&] { AppendLockedLine(path_, "first\r\n"); });
  umask(old_mask);
  EXPECT_EQ(outcome, "no error");
  EXPECT_EQ(ReadAll(path_), "first\r\n");
}

// A FIFO without a reader would block a plain open for writing forever. The
// call runs in a child so that a hang shows as a failure, not a stuck test.
TEST_F(LogFileTest, FifoWithoutReaderFailsInsteadOfHanging) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string outcome = OutcomeOf([&] { AppendLockedLine(path_, "x\r\n"); });
    _exit(outcome.rfind("E/A-Fehler ", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 500 && done == 0; ++i) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the open of a FIFO without reader did not return within 5 s";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the call did not fail with an EInOutError";
}

}  // namespace
}  // namespace platform
