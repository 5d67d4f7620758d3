#include "platform/os/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/os/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The lock file is opened without sharing, so a second opener in the same
// process is refused as another process's would be; it is gone once closed.
TEST(WindowsDirectoryLock, ExcludesASecondHolderAndLeavesNoFile) {
  const fs::path directory =
      fs::temp_directory_path() / ("velmor_lock_" + std::to_string(std::random_device{}()));
  fs::create_directories(directory);
  const std::string lock_file = (directory / "velmor.state.lock").string();
  Directory open_directory;
  ASSERT_EQ(open_directory.Open(directory.string(), Directory::PathCheck::kNone), std::nullopt);
  {
    DirectoryLock first;
    ASSERT_EQ(first.Acquire(open_directory, lock_file, std::chrono::milliseconds(0)),
              std::nullopt);
    EXPECT_TRUE(fs::exists(lock_file));
    DirectoryLock second;
    EXPECT_EQ(second.Acquire(open_directory, lock_file, std::chrono::milliseconds(100)),
              std::optional<std::string>("another run held the lock for 0 s"));
  }
  EXPECT_FALSE(fs::exists(lock_file));
  DirectoryLock third;
  EXPECT_EQ(third.Acquire(open_directory, lock_file, std::chrono::milliseconds(0)),
            std::nullopt);
}

}  // namespace
}  // namespace platform
