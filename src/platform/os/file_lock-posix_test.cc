#include "platform/os/file_lock.h"

#include <stdio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/files.h"

namespace platform {
namespace {

// The directory at `path`, opened without checks, for a lock to be taken on.
Directory Opened(const std::string& path) {
  Directory directory;
  EXPECT_EQ(directory.Open(path, Directory::PathCheck::kNone), std::nullopt) << path;
  return directory;
}

// flock() locks belong to an open file description, so two locks in one
// process exclude each other as two processes' locks do.
TEST(DirectoryLock, ExcludesASecondHolderUntilReleased) {
  std::string directory = (std::filesystem::temp_directory_path() / "velmor-lock-XXXXXX").string();
  ASSERT_NE(mkdtemp(directory.data()), nullptr);
  const std::string lock_file = directory + "/velmor.state.lock";
  {
    const Directory open_directory = Opened(directory);
    DirectoryLock first;
    ASSERT_EQ(first.Acquire(open_directory, lock_file, std::chrono::milliseconds(0)), std::nullopt);
    DirectoryLock second;
    EXPECT_EQ(second.Acquire(Opened(directory), lock_file, std::chrono::milliseconds(100)),
              std::optional<std::string>("another run held the lock for 0 s"));
  }
  {
    // An open directory is locked itself, also when its path leads elsewhere
    // by now; a lock by its present path then is another directory's.
    Directory open_directory;
    ASSERT_EQ(open_directory.Open(directory, Directory::PathCheck::kNone), std::nullopt);
    const std::string moved = directory + "-moved";
    ASSERT_EQ(rename(directory.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    DirectoryLock by_descriptor;
    ASSERT_EQ(by_descriptor.Acquire(open_directory, lock_file, std::chrono::milliseconds(0)),
              std::nullopt);
    DirectoryLock by_old_path;
    EXPECT_EQ(by_old_path.Acquire(Opened(moved), lock_file, std::chrono::milliseconds(0)),
              std::optional<std::string>("another run held the lock for 0 s"));
    DirectoryLock by_new_path;
    EXPECT_EQ(by_new_path.Acquire(Opened(directory), lock_file, std::chrono::milliseconds(0)),
              std::nullopt);
    std::filesystem::remove_all(moved);
  }
  DirectoryLock third;
  EXPECT_EQ(third.Acquire(Opened(directory), lock_file, std::chrono::milliseconds(0)),
            std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(lock_file));  // no file is made on POSIX
  // A directory that cannot be opened takes no lock; the reason is the
  // system's.
  Directory missing;
  EXPECT_EQ(missing.Open(directory + "/missing", Directory::PathCheck::kNone),
            std::optional<std::string>("No such file or directory"));
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace platform
