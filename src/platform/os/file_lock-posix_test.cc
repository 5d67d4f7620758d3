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

// flock() locks belong to an open file description, so two locks in one
// process exclude each other as two processes' locks do.
TEST(DirectoryLock, ExcludesASecondHolderUntilReleased) {
  std::string directory = (std::filesystem::temp_directory_path() / "velmor-lock-XXXXXX").string();
  ASSERT_NE(mkdtemp(directory.data()), nullptr);
  const std::string lock_file = directory + "/velmor.state.lock";
  {
    DirectoryLock first;
    ASSERT_EQ(first.Acquire(directory, lock_file, std::chrono::milliseconds(0)), std::nullopt);
    DirectoryLock second;
    EXPECT_EQ(second.Acquire(directory, lock_file, std::chrono::milliseconds(100)),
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
    EXPECT_EQ(by_old_path.Acquire(moved, lock_file, std::chrono::milliseconds(0)),
              std::optional<std::string>("another run held the lock for 0 s"));
    DirectoryLock by_new_path;
    EXPECT_EQ(by_new_path.Acquire(directory, lock_file, std::chrono::milliseconds(0)),
              std::nullopt);
    std::filesystem::remove_all(moved);
  }
  DirectoryLock third;
  EXPECT_EQ(third.Acquire(directory, lock_file, std::chrono::milliseconds(0)), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(lock_file));  // no file is made on POSIX
  DirectoryLock missing;
  EXPECT_EQ(missing.Acquire(directory + "/missing", lock_file, std::chrono::milliseconds(0)),
            std::optional<std::string>("No such file or directory"));
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace platform
