#include "velmor/state_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

const std::string kKeyId(16, 'e');

// A file of the present format.
std::string File2(const std::string& lines, int count) {
  return "velmor-state 2\nkey " + kKeyId + "\n" + lines + "end " + std::to_string(count) + "\n";
}

std::string HostLine2(const std::string& host, const std::string& rest) {
  return "host " + host + " " + kFingerprint + " " + rest + "\n";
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
  document.key_id = kKeyId;
  document.forces = {{"2049:1311:1797789900.5", 1797789900}, {"a b%", 0}};
  HostRecord held;
  held.host_name = "a.example.org";
  held.fingerprint = kFingerprint;
  held.sent_ipv4 = "203.0.113.7";
  held.time = 1797789900;
  held.answer = "badagent";
  held.rule = HostRule::kHold;
  held.used = 1797789960;
  held.dns_ttl = 300;
  held.dns_ipv4 = "198.51.100.1";
  held.dns_ipv6 = "2001:db8::1";
  held.agent = "0123456789abcdef";
  HostRecord odd;  // text fields from the user's file
  odd.host_name = "a b\t%\xc3\xa4";
  odd.fingerprint = std::string(64, 'c');
  odd.sent_ipv6 = "2001:db8::7";
  odd.time = 1797789900;
  odd.answer = "nochg";
  odd.rule = HostRule::kNoRepeat;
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
  const std::string held_line =
      "host a.example.org " + kFingerprint +
      " 203.0.113.7 - 2026-12-20T18:05:00Z badagent hold - 2026-12-20T18:06:00Z 300 "
      "198.51.100.1 2001:db8::1 0123456789abcdef\n";
  EXPECT_NE(text.find(held_line), std::string::npos) << text;
  EXPECT_EQ(FormattedLineLength(held), held_line.size());
  EXPECT_NE(text.find("host a%20b%09%25%C3%A4 "), std::string::npos) << text;
  // The writer's measure of each line is the line it writes.
  size_t line_start = 0;
  std::vector<size_t> host_line_lengths;
  while (line_start < text.size()) {
    const size_t line_end = text.find('\n', line_start) + 1;
    if (text.compare(line_start, 5, "host ") == 0) {
      host_line_lengths.push_back(line_end - line_start);
    }
    line_start = line_end;
  }
  ASSERT_EQ(host_line_lengths.size(), document.records.size());
  for (size_t i = 0; i < document.records.size(); ++i) {
    EXPECT_EQ(FormattedLineLength(document.records[i]), host_line_lengths[i]) << i;
  }
  EXPECT_NE(text.find("\nforce a%20b%25 -\n"), std::string::npos) << text;
  StateDocument read;
  std::string skipped = "untouched";
  ASSERT_EQ(ParseStateFile(text, &read, &skipped), std::nullopt) << text;
  EXPECT_EQ(skipped, "");
  EXPECT_EQ(read, document);
}

// What the earlier format holds is read, and written back in its own form.
TEST(StateFile, FirstFormatIsRead) {
  const std::string text = File(HostLine("203.0.113.7 - 2026-12-20T18:05:00Z badauth hold -"), 1);
  StateDocument read;
  ASSERT_EQ(ParseStateFile(text, &read), std::nullopt);
  EXPECT_EQ(read.version, 1);
  EXPECT_EQ(read.salt, kSalt);
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].answer, "badauth");
  EXPECT_EQ(read.records[0].rule, HostRule::kHold);
  EXPECT_EQ(FormatStateFile(read), text);
}

// A line that cannot be read costs that line only, and one note says which.
TEST(StateFile, DamagedLinesCostOnlyThemselves) {
  const std::string a = HostLine2("a", "- - - good - - - - - - -");
  const std::string b = HostLine2("b", "- - - badauth hold - - - - - -");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> hosts;  // the entries kept
    const char* skipped;
  };
  const Case cases[] = {
      {"a line deleted", File2(b, 2), {"b"}, "line 4 counts 2 entries, the file holds 1"},
      {"an escape as answer", File2(HostLine2("x", "- - - %1B]0;owned%07 - - - - - - -") + b, 2),
       {"b"}, "line 3 is not a valid entry"},
      {"an unknown rule", File2(HostLine2("x", "- - - good stop - - - - - -") + a, 2), {"a"},
       "line 3 is not a valid entry"},
      {"an address that is none", File2(HostLine2("x", "%1B[2J - - good - - - - - - -") + a, 2),
       {"a"}, "line 3 is not a valid entry"},
      {"a field missing", File2(a + HostLine2("x", "- - - good - -") + b, 3), {"a", "b"},
       "line 4 is not a valid entry"},
      {"the end cut off", File2(a + b, 2).substr(0, File2(a + b, 2).size() - 6), {"a", "b"},
       "it is cut short (no end line)"},
      {"cut inside a line", File2(a + b, 2).substr(0, 36 + a.size() + 30), {"a"},
       "line 4 is not a valid entry; it is cut short (no end line)"},
      {"text after the end", File2(a, 1) + b + b, {"a"}, "lines 5 and 6 are not valid entries"},
      {"first format, wrong count", File(HostLine("- - - good - -"), 2), {"a.example.org"},
       "line 4 counts 2 entries, the file holds 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateDocument out;
    std::string skipped;
    ASSERT_EQ(ParseStateFile(c.text, &out, &skipped), std::nullopt);
    std::vector<std::string> hosts;
    for (const HostRecord& record : out.records) hosts.push_back(record.host_name);
    EXPECT_EQ(hosts, c.hosts);
    EXPECT_EQ(skipped, c.skipped);
  }
  std::string many;
  for (int i = 0; i < 7; ++i) many += HostLine2("x", "- - - good - - - - - -");
  StateDocument out;
  std::string skipped;
  ASSERT_EQ(ParseStateFile(File2(many, 7), &out, &skipped), std::nullopt);
  EXPECT_EQ(skipped, "lines 3, 4, 5, 6, 7 and 2 more are not valid entries");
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
      {"newer format", "velmor-state 3\nkey " + kKeyId + "\nend 0\n",
       "written by a newer version (format 3)"},
      {"only the first line", "velmor-state 2\n", "cut short"},
      {"first line cut", "velmor-sta", "not a velmor state file"},
      {"short salt", "velmor-state 1\nsalt abcd\nend 0\n", "line 2 is not a valid salt"},
      {"a salt in the present format", "velmor-state 2\nsalt " + kSalt + "\nend 0\n",
       "line 2 is not a valid key"},
      {"over 1 MiB", File(good, 1) + std::string(kStateFileMaxBytes, '\n'), "larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateDocument out;
    out.salt = "untouched";
    EXPECT_EQ(ParseStateFile(c.text, &out), std::optional<std::string>(c.reason));
    EXPECT_EQ(out.salt, "untouched");
  }
  // Lines that are each no entry are left out, and the file stays in use.
  for (const std::string& line :
       {HostLine("- - 2026-13-01T00:00:00Z good - -"), HostLine("-  - - good - -"),
        HostLine("%4 - - good - -"), "host a " + std::string(64, 'B') + " - - - good - -\n"}) {
    SCOPED_TRACE(line);
    StateDocument out;
    std::string skipped;
    EXPECT_EQ(ParseStateFile(File(line, 1), &out, &skipped), std::nullopt);
    EXPECT_TRUE(out.records.empty());
    EXPECT_EQ(skipped, "line 3 is not a valid entry");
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
