// The log file on Windows: the share mode against other holders of the file,
// the Windows error numbers of the failed opens, and the access list of a new
// log.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/error.h"
#include "platform/os/log_file.h"
#include "support/access_list-win32.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Another holder of the file, opened with the given access and share mode.
class OtherHandle {
 public:
  OtherHandle(const fs::path& path, DWORD access, DWORD share)
      : handle_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~OtherHandle() { CloseHandle(handle_); }
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;

 private:
  HANDLE handle_;
};

class WindowsLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    directory_ = fs::temp_directory_path() / ("velmor_log_" + std::to_string(random()));
    fs::create_directories(directory_);
    path_ = directory_ / "log.txt";
  }
  void TearDown() override {
    SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(directory_);
  }

  std::string Octets() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The message of the error that AppendLockedLine raises for `path`.
  static std::string FailureOf(const fs::path& path) {
    try {
      AppendLockedLine(path.string(), "line\r\n");
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), kind::kInOut);
      return error.message();
    }
    return "no error";
  }

  fs::path directory_;
  fs::path path_;
};

TEST_F(WindowsLogFile, AppendsAfterTheLastByteAndCreatesWhenMissing) {
  AppendLockedLine(path_.string(), "one\r\n");
  std::ofstream(path_, std::ios::binary | std::ios::app) << "no line end";
  AppendLockedLine(path_.string(), "two\r\n");
  EXPECT_EQ(Octets(), "one\r\nno line endtwo\r\n");
}

TEST_F(WindowsLogFile, ReadersMayHoldTheFileWritersMayNot) {
  {
    OtherHandle reader(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    AppendLockedLine(path_.string(), "read meanwhile\r\n");
  }
  {
    OtherHandle writer(path_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(FailureOf(path_), "E/A-Fehler 32");
  }
  {
    // A reader that does not let others write keeps us out as well.
    OtherHandle reader(path_, GENERIC_READ, FILE_SHARE_READ);
    EXPECT_EQ(FailureOf(path_), "E/A-Fehler 32");
  }
  EXPECT_EQ(Octets(), "read meanwhile\r\n");
}

TEST_F(WindowsLogFile, FailedOpensGiveTheWindowsErrorMessages) {
  std::ofstream(path_, std::ios::binary) << "old\r\n";
  SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY);
  fs::create_directories(directory_ / "dir" / "log.txt");

  EXPECT_EQ(FailureOf(path_), "Dateizugriff verweigert");
  EXPECT_EQ(FailureOf(directory_ / "dir" / "log.txt"), "Dateizugriff verweigert");
  EXPECT_EQ(FailureOf(directory_ / "missing" / "log.txt"),
            "Das System kann den angegebenen Pfad nicht finden");
  EXPECT_EQ(Octets(), "old\r\n");
}

using test_support::DaclOf;

// A new log has no access list of its own: it takes the folder's inherited
// entries as any new file there does, so an account granted the folder (the
// scheduled task's) may append to a log that another account's run created.
// (Under Wine both lists come from the Unix mode bits that the umask leaves.)
TEST_F(WindowsLogFile, NewLogTakesTheFoldersAccessListLikeAnyNewFile) {
  AppendLockedLine(path_.string(), "line\r\n");
  fs::path plain = directory_ / "plain.txt";
  CloseHandle(CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_EQ(DaclOf(path_), DaclOf(plain));
}

}  // namespace
}  // namespace platform
