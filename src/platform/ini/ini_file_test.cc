#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/limits.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  void Put(const std::string& content) { test_support::WriteFileOctets(path_, content); }
  std::string Get() const { return test_support::ReadFileOctets(path_); }

  void ExpectWriteError(IniFile& ini, const char* key, const std::string& reason) {
    try {
      ini.WriteString("S", key, "secret");
      ADD_FAILURE() << "no error raised";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), kind::kIniFile);
      EXPECT_EQ(error.message(), "Unable to write to " + path_ + ": " + reason);
    }
  }

  test_support::TempDir dir_{"velmor-ini"};
  std::string path_ = dir_.PathOf("velmor.ini");
};

TEST_F(IniFileTest, MissingFileReadsAsAbsentAndIsNotCreatedByReads) {
  IniFile ini(path_);
  EXPECT_FALSE(ini.ValueExists("S", "A"));
  EXPECT_EQ(ini.ReadString("S", "A", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("S", "A", 77), 77);
  EXPECT_TRUE(ini.ReadBool("S", "A", true));
  EXPECT_TRUE(ini.KeyNames("S").empty());
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(IniFileTest, TypedReadsFallBackToTheDefault) {
  Put("[S]\nEmpty=\nDec= 12 \nHex=$FF\nWord=yes\nTwo=2\nMinus=-1\nZero=0\nQuoted=\" 5\"\n");
  IniFile ini(path_);
  struct Case {
    const char* key;
    int32_t integer;    // with default 77
    bool flag_off;      // with default off
    bool flag_on;       // with default on
  };
  const Case cases[] = {
      {"Empty", 77, false, true}, {"Dec", 12, true, true},    {"Hex", 255, true, true},
      {"Word", 77, false, true},  {"Two", 2, true, true},     {"Minus", -1, true, true},
      {"Zero", 0, false, false},  {"Quoted", 5, true, true},  {"Absent", 77, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("S", c.key, 77), c.integer);
    EXPECT_EQ(ini.ReadBool("S", c.key, false), c.flag_off);
    EXPECT_EQ(ini.ReadBool("S", c.key, true), c.flag_on);
  }
  EXPECT_EQ(ini.ReadString("S", "Empty", "dflt"), "");
}

TEST_F(IniFileTest, WritesGoToTheFileAtOnceAndReadsSeeThem) {
  Put("[S]\r\n; note\r\nA=1\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  ini.WriteString("S", "A", "two");
  EXPECT_EQ(Get(), "[S]\r\n; note\r\nA=two\r\n");
  ini.WriteString("T", "N", "-5");
  ini.WriteString("T", "On", "1");
  ini.WriteString("T", "Off", "0");
  EXPECT_EQ(Get(), "[S]\r\n; note\r\nA=two\r\n\r\n[T]\r\nN=-5\r\nOn=1\r\nOff=0\r\n");
  EXPECT_EQ(ini.ReadString("S", "A", ""), "two");
  EXPECT_EQ(ini.ReadInteger("T", "N", 0), -5);
}

TEST_F(IniFileTest, FailedWriteChangesNeitherFileNorReads) {
  Put("[S]\nA=1\n");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  IniFile ini(path_);
  ExpectWriteError(ini, "A", "the file is read-only");
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  EXPECT_EQ(Get(), "[S]\nA=1\n");
}

TEST_F(IniFileTest, KeyThatCannotBeWrittenRaises) {
  IniFile ini(path_);
  ExpectWriteError(ini, "A=B", "invalid key name");
  EXPECT_FALSE(fs::exists(path_));
}

// A file too large to read reads as empty, but writing must not replace it with
// the one key written.
TEST_F(IniFileTest, FileThatCannotBeReadIsNotReplaced) {
  Put("[S]\nA=1\n");
  fs::resize_file(path_, limits::kProfileMaxFileBytes + 1);
  IniFile ini(path_);
  EXPECT_FALSE(ini.ValueExists("S", "A"));
  ExpectWriteError(ini, "B", "the file cannot be read");
  EXPECT_EQ(fs::file_size(path_), limits::kProfileMaxFileBytes + 1);
}

}  // namespace
}  // namespace platform
