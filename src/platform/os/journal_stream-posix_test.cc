#include "platform/os/journal_stream-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace platform::posix {
namespace {

class JournalStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = open(dir_.PathOf("stream").c_str(), O_CREAT | O_RDWR, 0600);
    other_ = open(dir_.PathOf("other").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd_, 0);
    ASSERT_GE(other_, 0);
    struct stat status {};
    ASSERT_EQ(fstat(fd_, &status), 0);
    device_ = std::to_string(status.st_dev);
    inode_ = std::to_string(status.st_ino);
  }
  void TearDown() override {
    close(fd_);
    close(other_);
  }

  test_support::TempDir dir_{"velmor-journal-"};
  int fd_ = -1;
  int other_ = -1;
  std::string device_;
  std::string inode_;
};

TEST_F(JournalStreamTest, NamesOnlyTheFileWithThatDeviceAndInode) {
  EXPECT_TRUE(IsJournalStream(device_ + ":" + inode_, fd_));
  // A descriptor redirected elsewhere (another file, same device).
  EXPECT_FALSE(IsJournalStream(device_ + ":" + inode_, other_));
  EXPECT_FALSE(IsJournalStream(device_ + ":" + inode_, -1));
}

TEST_F(JournalStreamTest, AnythingButTwoDecimalNumbersNamesNothing) {
  const std::string cases[] = {
      "",
      ":",
      device_,
      ":" + inode_,
      device_ + ":",
      device_ + ":" + inode_ + ":1",
      " " + device_ + ":" + inode_,
      device_ + ":" + inode_ + " ",
      "+" + device_ + ":" + inode_,
      device_ + ":-" + inode_,
      device_ + ":0x" + inode_,
      // Beyond any integer: must not wrap round to the real numbers.
      "18446744073709551616" + device_ + ":" + inode_,
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(IsJournalStream(text, fd_)) << "'" << text << "'";
  }
}

TEST(PrefixedLinesTest, EveryLineOfTheTextGetsThePrefix) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Own public IP: 203.0.113.7", "<6>Own public IP: 203.0.113.7\n"},
      {"", "<6>\n"},
      // A socket error's message holds CR LF: two lines in the journal.
      {"EIdSocketError: Socket-Fehler # 111\r\nConnection refused",
       "<6>EIdSocketError: Socket-Fehler # 111\r\n<6>Connection refused\n"},
      {"a\n\nb", "<6>a\n<6>\n<6>b\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrefixedLines("<6>", c.text), c.expected);
}

}  // namespace
}  // namespace platform::posix
