#include "velmor/state_file.h"

#include <gtest/gtest.h>

#include <string>

namespace velmor {
namespace {

const std::string kSalt(32, 'a');
const std::string kFingerprint(64, 'b');

std::string HostLine(const std::string& rest) {
  return "host a.example.org " + kFingerprint + " " + rest + "\n";
}

std::string File(const std::string& host_lines, int count) {
  return "velmor-state 1\nsalt " + kSalt + "\n" + host_lines + "end " + std::to_string(count) +
         "\n";
}

TEST(StateFile, UtcTimes) {
  EXPECT_EQ(FormatUtcTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatUtcTime(1797789900), "2026-12-20T18:05:00Z");
  EXPECT_EQ(ParseUtcTime("2026-12-20T18:05:00Z"), std::optional<int64_t>(1797789900));
  EXPECT_EQ(ParseUtcTime("2024-02-29T23:59:59Z"), std::optional<int64_t>(1709251199));
  for (const char* bad : {"2026-02-29T00:00:00Z", "2026-12-20 18:05:00Z", "2026-12-20T24:00:00Z",
                          "1969-12-31T23:59:59Z", "2026-12-20T18:05:00", "+026-12-20T18:05:00Z",
                          ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseUtcTime(bad), std::nullopt);
  }
}

TEST(StateFile, RoundTripKeepsEveryField) {
  StateDocument document;
  document.salt = kSalt;
  HostRecord held;
  held.host_name = "a.example.org";
  held.fingerprint = kFingerprint;
  held.sent_ipv4 = "203.0.113.7";
  held.time = 1797789900;
  held.answer = "badauth";
  held.rule = HostRule::kHold;
  HostRecord odd;  // text fields from the user's file and the address service
  odd.host_name = "a b\t%\xc3\xa4";
  odd.fingerprint = std::string(64, 'c');
  odd.sent_ipv4 = "<html>\r\n-";
  odd.sent_ipv6 = "2001:db8::7";
  odd.time = 1797789900;
  odd.answer = "nochg";
  odd.rule = HostRule::kNoRepeat;
  odd.rule_end = 1797876300;
  HostRecord dash;
  dash.host_name = "-";
  dash.fingerprint = std::string(64, 'd');
  dash.answer = "911";
  dash.rule = HostRule::kBackOff;
  dash.rule_end = 1797791700;
  HostRecord empty_name = dash;
  empty_name.host_name = "";
  document.records = {held, odd, dash, empty_name};

  const std::string text = FormatStateFile(document);
  EXPECT_NE(text.find("host a.example.org " + kFingerprint +
                      " 203.0.113.7 - 2026-12-20T18:05:00Z badauth hold -\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("host a%20b%09%25%C3%A4 "), std::string::npos) << text;
  StateDocument read;
  ASSERT_EQ(ParseStateFile(text, &read), std::nullopt) << text;
  EXPECT_EQ(read, document);
}

TEST(StateFile, RefusedFilesSayWhy) {
  const std::string good = HostLine("203.0.113.7 - 2026-12-20T18:05:00Z good - -");
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", "empty"},
      {"garbage", "\x7f" "ELF\x02\x01\n", "not a velmor state file"},
      {"newer format", "velmor-state 2\nsalt " + kSalt + "\nend 0\n",
       "written by a newer version (format 2)"},
      {"cut inside a line", File(good, 1).substr(0, 60), "cut short"},
      {"cut at a line end", "velmor-state 1\nsalt " + kSalt + "\n" + good, "cut short"},
      {"short salt", "velmor-state 1\nsalt abcd\nend 0\n", "line 2 is not a valid salt"},
      {"wrong count", File(good, 2), "line 4 counts 2 entries, the file holds 1"},
      {"text after the end", File(good, 1) + good, "line 5 follows the end"},
      {"unknown rule", File(HostLine("- - - good stop -"), 1), "line 3 is not a valid entry"},
      {"bad time", File(HostLine("- - 2026-13-01T00:00:00Z good - -"), 1),
       "line 3 is not a valid entry"},
      {"a field missing", File(HostLine("- - - good -"), 1), "line 3 is not a valid entry"},
      {"two blanks", File(HostLine("-  - - good - -"), 1), "line 3 is not a valid entry"},
      {"cut escape", File(HostLine("%4 - - good - -"), 1), "line 3 is not a valid entry"},
      {"upper-case fingerprint",
       File("host a " + std::string(64, 'B') + " - - - good - -\n", 1),
       "line 3 is not a valid entry"},
      {"over 1 MiB", File(good, 1) + std::string(kStateFileMaxBytes, '\n'), "larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateDocument out;
    out.salt = "untouched";
    EXPECT_EQ(ParseStateFile(c.text, &out), std::optional<std::string>(c.reason));
    EXPECT_EQ(out.salt, "untouched");
  }
}

TEST(StateFile, EntriesAreBounded) {
  const std::string line = HostLine("- - - good - -");
  std::string lines;
  for (size_t i = 0; i < kStateFileMaxEntries; ++i) lines += line;
  StateDocument out;
  EXPECT_EQ(ParseStateFile(File(lines, kStateFileMaxEntries), &out), std::nullopt);
  EXPECT_EQ(out.records.size(), kStateFileMaxEntries);
  EXPECT_EQ(ParseStateFile(File(lines + line, kStateFileMaxEntries + 1), &out),
            std::optional<std::string>("more than 10000 entries"));
}

TEST(StateFile, CarriageReturnsAtLineEndsAreRead) {
  std::string text = File(HostLine("- - - good - -"), 1);
  std::string with_cr;
  for (char c : text) {
    if (c == '\n') with_cr += '\r';
    with_cr += c;
  }
  StateDocument out;
  EXPECT_EQ(ParseStateFile(with_cr, &out), std::nullopt);
  EXPECT_EQ(out.records.size(), 1u);
}

}  // namespace
}  // namespace velmor
