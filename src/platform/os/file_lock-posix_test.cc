#include "platform/os/file_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
