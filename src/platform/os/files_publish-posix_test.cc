/*
 * Runs PublishWholeFile against real files in a temporary directory and judges it by what the file
 * system shows afterwards. Each test sets up a target through the fixture's paths, publishes over
 * it, then checks mode, text, links or the error raised. Directory listings reveal a leftover
 * temporary file, since one would be created beside the target.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "platform/error.h"
#include "platform/os/files.h"
#include "support/child_process-posix.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using test_support::ReadFileOctets;
using test_support::WriteFileOctets;

// A directory that cannot be opened gives an empty set, so a comparison with an expected name
// fails instead of crashing.
std::set<std::string> EntriesOf(const std::string& directory) {
  std::set<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

class PublishWholeFileTest : public testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_.PathOf(name); }
  test_support::TempDir dir_{"velmor-publish"};
};

TEST_F(PublishWholeFileTest, NewFileIsReadableByEveryoneWhateverTheUmask) {
  // Under this mask a plain creation with 0644 would end as 0600 (0644 & ~077), so the mode check
  // below notices a mask that was obeyed. The mask belongs to the whole process and is put back
  // before an ASSERT can leave the test early.
  const mode_t old_mask = umask(077);
  PublishWholeFile(PathOf("velmor.prom"), "a 1\n");
  umask(old_mask);
  struct stat status {};
  ASSERT_EQ(stat(PathOf("velmor.prom").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFileOctets(PathOf("velmor.prom")), "a 1\n");
  EXPECT_EQ(EntriesOf(dir_.path().string()), std::set<std::string>{"velmor.prom"});
}

TEST_F(PublishWholeFileTest, ReplacesByRenameSoAnOpenReaderKeepsTheOldText) {
  // Even a file whose mode and second name an in-place write would keep.
  WriteFileOctets(PathOf("velmor.prom"), "old 1\n");
  chmod(PathOf("velmor.prom").c_str(), 0600);
  ASSERT_EQ(link(PathOf("velmor.prom").c_str(), PathOf("second").c_str()), 0);
  // An open descriptor stays with the old inode when a rename gives its name to another file; a
  // rewrite in place would show through it.
  const int reader = open(PathOf("velmor.prom").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  PublishWholeFile(PathOf("velmor.prom"), "new 2\n");
  char seen[16] = {};
  // Both texts are 6 octets long, so only the comparison below tells them apart. The octet held
  // back keeps `seen` zero-terminated.
  EXPECT_EQ(read(reader, seen, sizeof(seen) - 1), 6);
  close(reader);
  EXPECT_STREQ(seen, "old 1\n");
  EXPECT_EQ(ReadFileOctets(PathOf("velmor.prom")), "new 2\n");
  EXPECT_EQ(ReadFileOctets(PathOf("second")), "old 1\n");
  struct stat status {};
  ASSERT_EQ(stat(PathOf("velmor.prom").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(PublishWholeFileTest, KeepsASymbolicLinkAndReplacesItsTarget) {
  mkdir(PathOf("real").c_str(), 0755);
  WriteFileOctets(PathOf("real/velmor.prom"), "old\n");
  ASSERT_EQ(symlink("real/velmor.prom", PathOf("link").c_str()), 0);
  PublishWholeFile(PathOf("link"), "new\n");
  struct stat status {};
  // lstat looks at the link itself, where stat would follow it.
  ASSERT_EQ(lstat(PathOf("link").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(ReadFileOctets(PathOf("real/velmor.prom")), "new\n");
}

TEST_F(PublishWholeFileTest, FailureLeavesTheOldFileAndNoTemporaryFile) {
  // A folder that may not be written (as a user other than root, since root
  // writes any folder), and a target that is a folder.
  mkdir(PathOf("locked").c_str(), 0755);
  WriteFileOctets(PathOf("locked/velmor.prom"), "old 1\n");
  chmod(PathOf("locked").c_str(), 0555);
  chmod(dir_.path().c_str(), 0755);
  const std::string outcome = test_support::OutcomeInChild(
      [&]() -> std::string {
        // The group goes first, because a process that has given up root may no longer change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "no setuid";
        try {
          PublishWholeFile(PathOf("locked/velmor.prom"), "new 2\n");
        } catch (const Error& error) {
          return error.kind() + ": " + error.message();
        }
        return "written";
      },
      10);
  // Without write permission a user other than root could not remove the entries inside.
  chmod(PathOf("locked").c_str(), 0755);
  EXPECT_EQ(outcome, std::string(kind::kIniFile) + ": Unable to write to " +
                         PathOf("locked/velmor.prom") + ": Permission denied");
  EXPECT_EQ(ReadFileOctets(PathOf("locked/velmor.prom")), "old 1\n");
  EXPECT_EQ(EntriesOf(PathOf("locked")), std::set<std::string>{"velmor.prom"});

  mkdir(PathOf("folder").c_str(), 0755);
  try {
    PublishWholeFile(PathOf("folder"), "x\n");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "Unable to write to " + PathOf("folder") + ": not a regular file");
  }
}

}  // namespace
}  // namespace platform
