/*
 * Checks the payload builders and the held-report file against literal expected texts, mostly
 * through tables of cases whose name or inputs SCOPED_TRACE adds to a failure. TwoEvents supplies
 * the report shared by the webhook and environment tests, so changing it changes their expected
 * strings too. The tests touch no files and no network.
 */
#include "velmor/events/payloads.h"

#include <gtest/gtest.h>

#include "velmor/events/held_reports.h"

namespace events {
namespace {

// The control literals are split because "\x7f" followed by "d" would be read as one longer hex
// escape. The five "?" stand for CR, LF, tab, DEL and the two-octet C2 85, which counts once.
TEST(CleanAnswerTest, BoundsAndReplacesControls) {
  const struct {
    const char* name;
    std::string answer;
    std::string expected;
  } cases[] = {
      {"plain", "good 203.0.113.7", "good 203.0.113.7"},
      {"controls", "a\r\nb\tc\x7f" "d\xc2\x85" "e", "a??b?c?d?e"},
      {"invalid UTF-8", "x\xff", "x\xef\xbf\xbd"},
      {"200 characters", std::string(300, 'a'), std::string(200, 'a')},
      // Characters, not octets: 200 of the two-octet "é".
      {"200 wide characters", [] {
         std::string text;
         // 250 characters make 500 octets and the expected 200 make 400; a limit counted in octets
         // would stop after 100 characters.
         for (int i = 0; i < 250; ++i) text += "\xc3\xa9";
         return text;
       }(),
       [] {
         std::string text;
         for (int i = 0; i < 200; ++i) text += "\xc3\xa9";
         return text;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CleanAnswer(c.answer), c.expected);
  }
}

// Exit codes 0 and 1 both take the plain URL, while 6, 9, 11 and 19 take the failure route. The
// cases with a query show that "/fail" goes before the "?", and the one ending in "/" that no
// slash is doubled. With only a failure URL, a good run pings nothing.
TEST(PingUrlForTest, PicksTheUrlByExitCode) {
  const struct {
    std::string ping, fail;
    int32_t exit_code;
    std::string expected;
  } cases[] = {
      {"https://hc-ping.com/abc", "", 0, "https://hc-ping.com/abc"},
      {"https://hc-ping.com/abc", "", 1, "https://hc-ping.com/abc"},
      {"https://hc-ping.com/abc", "", 11, "https://hc-ping.com/abc/fail"},
      {"https://hc-ping.com/abc/", "", 6, "https://hc-ping.com/abc/fail"},
      {"https://kuma.example/api/push/x?status=up&msg=%EXIT%", "", 0,
       "https://kuma.example/api/push/x?status=up&msg=0"},
      {"https://kuma.example/api/push/x?msg=%exit%", "", 9,
       "https://kuma.example/api/push/x/fail?msg=9"},
      {"https://hc.example", "", 6, "https://hc.example/fail"},
      {"https://hc.example/a", "https://hc.example/a/%EXIT%", 19, "https://hc.example/a/19"},
      {"", "https://hc.example/down", 6, "https://hc.example/down"},
      {"", "https://hc.example/down", 0, ""},
      {"", "", 6, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ping + " | " + c.fail + " | " + std::to_string(c.exit_code));
    EventSettings settings;
    settings.ping_url = c.ping;
    settings.ping_fail_url = c.fail;
    EXPECT_EQ(PingUrlFor(settings, c.exit_code), c.expected);
  }
}

// The user name and password are dropped while the port and the brackets of an IPv6 host stay. A
// query without a path is hidden too, and text without a scheme is not repeated.
TEST(SecretUrlForDisplayTest, ShowsOnlyWhereTheRequestGoes) {
  EXPECT_EQ(SecretUrlForDisplay("https://hc-ping.com/0f3c-id"), "https://hc-ping.com/***");
  EXPECT_EQ(SecretUrlForDisplay("https://user:pw@ntfy.example:8443/topic?x=1"),
            "https://ntfy.example:8443/***");
  EXPECT_EQ(SecretUrlForDisplay("http://[::1]:81?token=1"), "http://[::1]:81/***");
  EXPECT_EQ(SecretUrlForDisplay("http://hook.example/"), "http://hook.example/");
  EXPECT_EQ(SecretUrlForDisplay("hc-ping.com/0f3c-id"), "(invalid URL)");
}

// One event with most facts set and one with none but its kind. The first leaves its kind unset
// although the tests expect "updated", so they rely on that being HostEvent's default. Its
// previous6 stays empty to show how an unknown fact is written.
RunReport TwoEvents() {
  RunReport report;
  report.exit_code = 11;
  report.finished_at_text = "2026-12-31T18:05:00Z";
  report.version = "1.0.0";
  HostEvent updated;
  updated.host = "a.example.org";
  updated.address = "203.0.113.7";
  updated.address6 = "2001:db8::7";
  updated.previous = "198.51.100.1";
  updated.answer = "good \"203.0.113.7\"\r\n";
  HostEvent error;
  error.kind = EventKind::kError;
  report.events = {updated, error};
  return report;
}

TEST(WebhookTest, JsonBodyAndTemplatesEscapeEachValue) {
  const RunReport report = TwoEvents();
  EXPECT_EQ(WebhookJson(report),
            "{\"exit\":11,\"time\":\"2026-12-31T18:05:00Z\",\"version\":\"1.0.0\",\"events\":["
            "{\"host\":\"a.example.org\",\"event\":\"updated\",\"address\":\"203.0.113.7\","
            "\"address6\":\"2001:db8::7\",\"previous\":\"198.51.100.1\",\"previous6\":\"\","
            "\"answer\":\"good \\\"203.0.113.7\\\"??\"},"
            "{\"host\":\"\",\"event\":\"error\",\"address\":\"\",\"address6\":\"\","
            "\"previous\":\"\",\"previous6\":\"\",\"answer\":\"\"}]}");
  // The error event has no host, and its line starts without a blank.
  EXPECT_EQ(SummaryText(report), "a.example.org updated 203.0.113.7 2001:db8::7\nerror");
  // The line feed between the two events becomes \n inside the JSON string; the text template
  // below keeps it as a real line break.
  EXPECT_EQ(FillWebhookTemplate("{\"content\":\"%Summary%\",\"code\":%EXIT%}", report,
                                WebhookType::kJson),
            "{\"content\":\"a.example.org updated 203.0.113.7 2001:db8::7\\nerror\",\"code\":11}");
  EXPECT_EQ(FillWebhookTemplate("%EXIT%: %SUMMARY% %EXIT%", report, WebhookType::kText),
            "11: a.example.org updated 203.0.113.7 2001:db8::7\nerror 11");
  // A value is put in once: a host named like a placeholder stays as it is.
  RunReport odd = report;
  // The quote and the backslash each gain a backslash in JSON. Replacing the summary first and the
  // exit code afterwards would turn this host into 11.
  odd.events[0].host = "%EXIT%\"\\";
  EXPECT_EQ(FillWebhookTemplate("\"%SUMMARY%\"", odd, WebhookType::kJson),
            "\"%EXIT%\\\"\\\\ updated 203.0.113.7 2001:db8::7\\nerror\"");
}

// Comparing whole vectors also fixes the order and the number of variables, so a new variable must
// be added here. VELMOR_PREVIOUS6 is expected as an empty value, not as a missing one.
TEST(HookEnvironmentTest, NamesEveryFactAndNothingElse) {
  const RunReport report = TwoEvents();
  const auto environment = HookEnvironment(report.events[0], report.exit_code);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"VELMOR_EVENT", "updated"},        {"VELMOR_HOST", "a.example.org"},
      {"VELMOR_ADDRESS", "203.0.113.7"},  {"VELMOR_ADDRESS6", "2001:db8::7"},
      {"VELMOR_PREVIOUS", "198.51.100.1"}, {"VELMOR_PREVIOUS6", ""},
      {"VELMOR_ANSWER", "good \"203.0.113.7\"??"}, {"VELMOR_EXIT", "11"}};
  EXPECT_EQ(environment, expected);
}

TEST(MetricsTextTest, EscapesLabelsAndKeepsOneSeriesPerHost) {
  RunReport report;
  report.exit_code = 0;
  report.finished_at = 1798740300;
  report.duration_seconds = 0.25;
  HostMetrics first;
  // A quote, a backslash and a line feed: the three characters that a label value must escape.
  first.host = "a\"b\\c\nd";
  first.last_answer_time = 1798740000;
  first.last_answer = "good";
  HostMetrics twice;
  twice.host = "x.example.org";
  twice.current = true;
  // The same host again with opposite flags. The last entry must win, so held is 1 and the current
  // value of 1 from the earlier entry must not appear.
  HostMetrics again = twice;
  again.current = false;
  again.held = true;
  report.hosts = {first, twice, again};
  const std::string text = MetricsText(report);
  EXPECT_NE(text.find("velmor_last_run_duration_seconds 0.250\n"), std::string::npos);
  EXPECT_NE(text.find("velmor_host_last_update_timestamp_seconds{host=\"a\\\"b\\\\c\\nd\"} "
                      "1798740000\n"),
            std::string::npos);
  EXPECT_NE(text.find("velmor_host_last_answer_info{host=\"a\\\"b\\\\c\\nd\",answer=\"good\"} 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("velmor_host_held{host=\"x.example.org\"} 1\n"), std::string::npos);
  EXPECT_EQ(text.find("velmor_host_current{host=\"x.example.org\"} 1"), std::string::npos);
  // This host never had an answer time set, so it gets no timestamp series at all; the check
  // relies on the field's default being 0.
  EXPECT_EQ(text.find("velmor_host_last_update_timestamp_seconds{host=\"x.example.org\"}"),
            std::string::npos);
}

TEST(HeldReportsTest, ReadsWhatItWroteAndNothingElse) {
  // The line feed in the second name becomes a blank, giving "b c t 911". Left in, it would split
  // the key into two lines and the round trip would fail. The set is sorted, so the key starting
  // with "a" comes first.
  const std::set<std::string> keys = {HeldReportKey("a.example.org", "2026-12-20T18:05:00Z",
                                                    "badauth"),
                                      HeldReportKey("b\nc", "t", "911")};
  EXPECT_EQ(ParseHeldReports(FormatHeldReports(keys)), keys);
  EXPECT_EQ(*keys.begin(), "a.example.org 2026-12-20T18:05:00Z badauth");
  // A first line without its line end counts as another format, and a last line without one is
  // dropped, as a write may have stopped there. The too large text exceeds the limit by its first
  // line and the closing line feed, 15 octets in all.
  const struct {
    const char* name;
    std::string text;
    std::set<std::string> expected;
  } cases[] = {
      {"empty", "", {}},
      {"another format", "velmor-held 2\nx\n", {}},
      {"no line end after the first line", "velmor-held 1", {}},
      {"a last line cut short", "velmor-held 1\nx\ny", {"x"}},
      {"empty lines", "velmor-held 1\n\nx\n\n", {"x"}},
      {"too large", "velmor-held 1\n" + std::string(kHeldReportsMaxBytes, 'x') + "\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseHeldReports(c.text), c.expected);
  }
}

}  // namespace
}  // namespace events
