#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/os/files.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using test_support::ReadFileOctets;
using test_support::WriteFileOctets;

TEST(PublishWholeFileTest, WritesOctetsAsTheyAreAndReplacesWholly) {
  test_support::TempDir dir("velmor-publish");
  const std::string path = dir.PathOf("velmor.prom");
  PublishWholeFile(path, "a 1\n");
  EXPECT_EQ(ReadFileOctets(path), "a 1\n");  // no CR LF, no code page
  PublishWholeFile(path, "b 2\n");
  EXPECT_EQ(ReadFileOctets(path), "b 2\n");
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(PublishWholeFileTest, FailureLeavesTheOldFile) {
  test_support::TempDir dir("velmor-publish");
  std::filesystem::create_directory(dir.path() / "folder");
  WriteFileOctets(dir.PathOf("old.prom"), "old 1\n");
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"a folder", dir.PathOf("folder")},
      {"a missing folder", dir.PathOf("missing\\velmor.prom")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(PublishWholeFile(c.path, "new\n"), Error);
  }
  EXPECT_EQ(ReadFileOctets(dir.PathOf("old.prom")), "old 1\n");
}

}  // namespace
}  // namespace platform
