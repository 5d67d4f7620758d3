/*
 * Runs the POSIX file layer against real files and checks what is left on disk: content, mode,
 * owner, inode and directory entries. Each test works in a temporary directory of its own, which
 * the fixture makes and clears, so a forgotten temporary file shows up as an extra entry. Failures
 * are provoked with permission bits, a file size limit and special files. Cases about other users'
 * files need root and do the write in a child process that gives root up, so the test process
 * keeps its rights for setup and cleanup. The last tests cover opening directories and reaching
 * files through them.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/error.h"
#include "platform/os/files.h"
#include "support/child_process-posix.h"

namespace platform {
namespace {

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() overwrites the X characters with the name it chose, so this must be a writable
    // array and not a pointer to a literal.
    char name[] = "/tmp/velmor-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  // Removes the entries directly inside the directory and then "sub", if it is empty by then.
  // unlink() does not remove directories and the results are ignored, so a test that makes a
  // directory of another name, or fills "sub", must clear it away itself or the whole directory
  // stays behind.
  void TearDown() override {
    for (const std::string& entry : Entries()) unlink((dir_ + "/" + entry).c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& content, mode_t mode) {
    // The stream is a temporary that closes at the end of this statement, so the content is in the
    // file before the mode changes. The explicit chmod() is needed because the umask cuts the mode
    // of a new file and an existing file keeps its old one.
    std::ofstream(PathOf(name), std::ios::binary) << content;
    ASSERT_EQ(chmod(PathOf(name).c_str(), mode), 0);
  }

  std::string Get(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  mode_t ModeOf(const std::string& name) const { return StatusOf(name).st_mode; }

  // Uses lstat(), so a symbolic link reports itself and not the file it names; the link test
  // relies on that. The mode includes the file type, hence the 07777 masks in the callers.
  struct stat StatusOf(const std::string& name) const {
    struct stat status {};
    EXPECT_EQ(lstat(PathOf(name).c_str(), &status), 0);
    return status;
  }

  // The directory's entries, sorted; a leftover temporary file shows here.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* dir = opendir(dir_.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // "sub" is left out because the tests use it as a directory, or a link to one, that is
      // expected to be there.
      if (name != "." && name != ".." && name != "sub") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  void ExpectWriteError(const std::string& name, const std::string& content,
                        const std::string& reason) {
    try {
      WriteWholeFile(PathOf(name), content);
      ADD_FAILURE() << "no error raised";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), kind::kIniFile);
      EXPECT_EQ(error.message(), "Unable to write to " + PathOf(name) + ": " + reason);
    }
  }

  std::string dir_;
};

TEST_F(FilesTest, ReadWholeFileReadsUpToTheLimit) {
  Put("small", "abc", 0600);
  Put("empty", "", 0600);
  ASSERT_EQ(mkdir(PathOf("sub").c_str(), 0700), 0);
  // The limit is inclusive: three octets fit a limit of 3, while with 2 the first read already
  // brings more than is allowed and the whole result is dropped, not cut short.
  EXPECT_EQ(ReadWholeFile(PathOf("small"), 3), "abc");
  EXPECT_EQ(ReadWholeFile(PathOf("small"), 2), std::nullopt);
  // An empty file gives an empty string, which differs from the nullopt of a missing file; end of
  // file is seen before the limit matters.
  EXPECT_EQ(ReadWholeFile(PathOf("empty"), 0), "");
  EXPECT_EQ(ReadWholeFile(PathOf("missing"), 100), std::nullopt);
  EXPECT_EQ(ReadWholeFile(PathOf("sub"), 100), std::nullopt);
  // A FIFO without a writer would block a plain open.
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReadWholeFile(PathOf("fifo"), 100), std::nullopt);
}

TEST_F(FilesTest, NewFileIsOwnerOnlyWhateverTheUmask) {
  // With no umask the mode passed at creation is applied in full, so 0600 can come only from the
  // code under test. The umask belongs to the whole process and is put back right after the write.
  mode_t old_umask = umask(0);
  WriteWholeFile(PathOf("velmor.ini"), "[S]\n");
  umask(old_umask);
  EXPECT_EQ(Get("velmor.ini"), "[S]\n");
  EXPECT_EQ(ModeOf("velmor.ini") & 07777, 0600u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"velmor.ini"});
}

TEST_F(FilesTest, ReplacementKeepsTheModeAndNeverTruncatesInPlace) {
  Put("velmor.ini", "old content", 0640);
  // The open descriptor holds on to the old inode, so it can tell a rename, which leaves the old
  // text readable, from a rewrite of the same file.
  int old_fd = open(PathOf("velmor.ini").c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  WriteWholeFile(PathOf("velmor.ini"), "new");
  EXPECT_EQ(Get("velmor.ini"), "new");
  EXPECT_EQ(ModeOf("velmor.ini") & 07777, 0640u);
  // A reader of the old file still sees all of it: the new text went to a new file.
  char buffer[32] = {};
  EXPECT_EQ(read(old_fd, buffer, sizeof(buffer)), 11);
  EXPECT_STREQ(buffer, "old content");
  close(old_fd);
  EXPECT_EQ(Entries(), std::vector<std::string>{"velmor.ini"});
}

TEST_F(FilesTest, ReadOnlyFileIsNeverReplaced) {
  // No write bit for anyone: read-only even for root, whom access() lets write.
  Put("velmor.ini", "keep", 0444);
  ExpectWriteError("velmor.ini", "new", "the file is read-only");
  EXPECT_EQ(Get("velmor.ini"), "keep");
  EXPECT_EQ(Entries(), std::vector<std::string>{"velmor.ini"});
}

TEST_F(FilesTest, FailuresRaiseWithTheCause) {
  // Fails while the directory part of the path is being opened, before there is a place for a
  // temporary file.
  ExpectWriteError("missing/velmor.ini", "new", "No such file or directory");
  ASSERT_EQ(mkdir(PathOf("sub").c_str(), 0700), 0);
  ExpectWriteError("sub", "new", "not a regular file");
  EXPECT_TRUE(Entries().empty());
}

// A write that fails halfway (here the file size limit, as a full disk would)
// leaves the original as it was and no temporary file behind.
TEST_F(FilesTest, WriteFailingHalfwayLeavesTheOriginal) {
  Put("velmor.ini", "original", 0600);
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small_limit = old_limit;
  // Only the soft limit is lowered, because a process without root could not raise the hard limit
  // again. The 4096 octets below pass 1024, so the temporary file is begun but cannot be finished.
  small_limit.rlim_cur = 1024;
  // Going past the limit sends SIGXFSZ, which would end the test process; when it is ignored, the
  // write fails with EFBIG instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small_limit), 0);
  bool raised = false;
  try {
    WriteWholeFile(PathOf("velmor.ini"), std::string(4096, 'x'));
  } catch (const Error& error) {
    raised = true;
    EXPECT_EQ(error.message(), "Unable to write to " + PathOf("velmor.ini") + ": File too large");
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(raised);
  EXPECT_EQ(Get("velmor.ini"), "original");
  EXPECT_EQ(Entries(), std::vector<std::string>{"velmor.ini"});
}

TEST_F(FilesTest, SymbolicLinkSurvivesAndItsTargetIsReplaced) {
  Put("real.ini", "old", 0600);
  ASSERT_EQ(symlink(PathOf("real.ini").c_str(), PathOf("velmor.ini").c_str()), 0);
  WriteWholeFile(PathOf("velmor.ini"), "new");
  // Had the rename hit the link's own name, a regular file would stand here and real.ini would
  // still say "old".
  EXPECT_TRUE(S_ISLNK(ModeOf("velmor.ini")));
  EXPECT_EQ(Get("real.ini"), "new");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"real.ini", "velmor.ini"}));
}

// The account that runs velmor often owns neither the directory nor, alone,
// the file. The writes run in a child that has dropped root for the case's
// user and group, so the directory's and the file's rights apply to it.
struct UnprivilegedCase {
  const char* name;
  uid_t directory_owner;
  mode_t directory_mode;
  uid_t file_owner;
  gid_t file_group;
  mode_t file_mode;
  uid_t writer_uid;
  gid_t writer_gid;
  bool in_place;  // the same inode rewritten, not a new file renamed over it
};

// Writes `content` to `path` as `uid`/`gid` (no supplementary groups) and
// returns "written" or the error message.
std::string WriteAs(uid_t uid, gid_t gid, const std::string& path, const std::string& content,
                    rlim_t size_limit = RLIM_INFINITY) {
  return test_support::OutcomeInChild(
      [&]() -> std::string {
        // The order matters: after setuid() the process has no right left to change its groups.
        // Clearing the supplementary groups keeps root's groups from granting access that the case
        // does not intend.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
          return "could not drop root";
        }
        // Sets the hard limit too. With the default of no limit, this fails in a child without
        // root if the inherited hard limit is finite, and the outcome then says so.
        struct rlimit limit = {size_limit, size_limit};
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "could not set the size limit";
        try {
          WriteWholeFile(path, content);
          return "written";
        } catch (const Error& error) {
          return error.message();
        }
      },
      10);
}

TEST_F(FilesTest, WriteWithoutRootKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create files of other users";
  // In the first case user 4242 cannot create a file in root's 0755 directory. In the second, 4244
  // may write through group 4243 and can create the temporary file, but cannot give it to 4242, so
  // it is dropped again. In the third, writer and owner are the same and the rename goes ahead.
  const UnprivilegedCase cases[] = {
      {"directory not writable: the file is rewritten in place", 0, 0755, 4242, 4242, 0640,
       4242, 4242, true},
      {"the owner cannot be given to a new file: rewritten in place", 0, 0777, 4242, 4243, 0660,
       4244, 4243, true},
      {"the owner in a directory of his own: replaced atomically", 4242, 0755, 4242, 4242, 0640,
       4242, 4242, false},
  };
  for (const UnprivilegedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown(dir_.c_str(), c.directory_owner, 0), 0);
    ASSERT_EQ(chmod(dir_.c_str(), c.directory_mode), 0);
    // The old text has 28 octets and the new one 15, so a rewrite in place that did not cut the
    // file would leave "LogUpdates=0" at its end.
    Put("velmor.ini", "[Misc]\nForce=1\nLogUpdates=0\n", c.file_mode);
    ASSERT_EQ(chown(PathOf("velmor.ini").c_str(), c.file_owner, c.file_group), 0);
    ino_t inode = StatusOf("velmor.ini").st_ino;

    EXPECT_EQ(WriteAs(c.writer_uid, c.writer_gid, PathOf("velmor.ini"), "[Misc]\nForce=0\n"),
              "written");
    struct stat after = StatusOf("velmor.ini");
    EXPECT_EQ(Get("velmor.ini"), "[Misc]\nForce=0\n");
    EXPECT_EQ(after.st_uid, c.file_owner);
    EXPECT_EQ(after.st_gid, c.file_group);
    EXPECT_EQ(after.st_mode & 07777, c.file_mode);
    // Original and replacement exist side by side until the rename, so a replaced file cannot have
    // the old inode number by chance.
    EXPECT_EQ(after.st_ino == inode, c.in_place);
    EXPECT_EQ(Entries(), std::vector<std::string>{"velmor.ini"});
  }
}

// In place, a longer text on a full disk (here the file size limit) must fail
// before the old text is overwritten.
TEST_F(FilesTest, InPlaceWriteThatCannotGrowLeavesTheOriginal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create files of other users";
  // mkdtemp() made the directory 0700 for root; 0755 lets user 4242 reach the file but not create
  // one beside it, which forces the write in place.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  Put("velmor.ini", "original", 0600);
  ASSERT_EQ(chown(PathOf("velmor.ini").c_str(), 4242, 4242), 0);
  // Growing from 8 to 4096 octets makes the write reserve room first, and that request already
  // exceeds the limit of 1024.
  EXPECT_EQ(WriteAs(4242, 4242, PathOf("velmor.ini"), std::string(4096, 'x'), 1024),
            "Unable to write to " + PathOf("velmor.ini") + ": File too large");
  EXPECT_EQ(Get("velmor.ini"), "original");
}

// The files of an open directory are reached through it, not through its
// path: a path that leads elsewhere after the open changes nothing.
TEST_F(FilesTest, FilesOfAnOpenDirectoryStayInThatDirectory) {
  ASSERT_EQ(mkdir(PathOf("sub").c_str(), 0700), 0);
  Directory home;
  ASSERT_EQ(home.Open(PathOf("sub"), Directory::PathCheck::kNoDirectoryWritableByOthers),
            std::nullopt);
  ASSERT_EQ(rename(PathOf("sub").c_str(), PathOf("moved").c_str()), 0);
  // The old path now leads to the parent directory, so a write that went by path would leave
  // velmor.ini there, where Entries() would show it.
  ASSERT_EQ(symlink(dir_.c_str(), PathOf("sub").c_str()), 0);

  FileLocation ini = home.File("velmor.ini");
  EXPECT_EQ(ini.path, PathOf("sub") + "/velmor.ini");
  WriteWholeFile(ini, "[S]\n");
  EXPECT_TRUE(IsExistingFile(ini));
  EXPECT_EQ(ReadWholeFile(ini, 100), "[S]\n");
  EXPECT_EQ(ReadFailureReason(ini), std::nullopt);
  EXPECT_EQ(Get("moved/velmor.ini"), "[S]\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"moved"});
  // TearDown() cannot do this: its rmdir() does not remove a link, and "moved" is a directory that
  // is not empty.
  unlink(PathOf("sub").c_str());
  unlink(PathOf("moved/velmor.ini").c_str());
  rmdir(PathOf("moved").c_str());
}

TEST_F(FilesTest, OpeningADirectoryChecksEveryDirectoryOnTheWay) {
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(PathOf("open").c_str(), 0777), 0);
  // mkdir() is subject to the umask, so the bits for others have to be set again here, as for
  // "sticky" below.
  ASSERT_EQ(chmod(PathOf("open").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(PathOf("open/home").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(PathOf("sticky").c_str(), 0777), 0);
  ASSERT_EQ(chmod(PathOf("sticky").c_str(), 01777), 0);
  ASSERT_EQ(mkdir(PathOf("sticky/home").c_str(), 0700), 0);
  ASSERT_EQ(symlink("../open/home", PathOf("sticky/back").c_str()), 0);
  Put("plain", "", 0600);
  // The reason names the directory that fails the check, not the path that was asked for.
  const std::string refused = "'" + PathOf("open") + "' is writable by others and not sticky";
  const auto kCheck = Directory::PathCheck::kNoDirectoryWritableByOthers;
  struct Case {
    const char* name;
    std::string path;
    Directory::PathCheck check;
    std::optional<std::string> expected;
  } cases[] = {
      {"below a directory writable by others", PathOf("open/home"), kCheck, refused},
      {"that directory itself", PathOf("open"), kCheck, refused},
      {"a step back through it", PathOf("open/home/../../sticky/home"), kCheck, refused},
      {"a relative link through it", PathOf("sticky/back"), kCheck, refused},
      {"not checked", PathOf("open/home"), Directory::PathCheck::kNone, std::nullopt},
      {"below a sticky directory", PathOf("sticky/home"), kCheck, std::nullopt},
      {"a step back to a sticky directory", PathOf("sticky/home/.."), kCheck, std::nullopt},
      {"missing", PathOf("missing/home"), kCheck, "No such file or directory"},
      {"a file", PathOf("plain"), kCheck, "Not a directory"},
      {"below a file", PathOf("plain/home"), kCheck, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Directory directory;
    EXPECT_EQ(directory.Open(c.path, c.check), c.expected);
    // A refused directory must not leave a usable descriptor, while the path is kept as given in
    // either case.
    EXPECT_EQ(directory.descriptor() >= 0, !c.expected.has_value());
    EXPECT_EQ(directory.path(), c.path);
  }
  // Children go before their parents, since rmdir() needs an empty directory; "plain" is left to
  // TearDown().
  rmdir(PathOf("open/home").c_str());
  rmdir(PathOf("open").c_str());
  unlink(PathOf("sticky/back").c_str());
  rmdir(PathOf("sticky/home").c_str());
  rmdir(PathOf("sticky").c_str());
}

}  // namespace
}  // namespace platform
