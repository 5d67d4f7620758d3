#include "u_tools/public_address_services.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/error.h"

namespace u_tools {
namespace {

using platform::AddressFamily;

// Address services keyed by URL: a text is the answer, an Error what the
// fetch raises. Records the URLs asked and the diagnostic lines.
struct FakeServices {
  std::map<std::string, std::string> answers;
  std::map<std::string, platform::Error> failures;
  std::vector<std::string> asked;
  std::vector<std::string> lines;

  std::string Ask(const std::string& urls, AddressFamily family = AddressFamily::kIPv4,
                  int32_t agreement = 1) {
    return AskAddressServices(
        {"MyIPUrl", urls, family, agreement},
        [this](const std::string& url) -> std::string {
          asked.push_back(url);
          auto failure = failures.find(url);
          if (failure != failures.end()) throw failure->second;
          return answers.at(url);
        },
        [this](const std::string& line) { lines.push_back(line); });
  }

  // The kind and message raised, or "" when an address was returned.
  std::string Failure(const std::string& urls, AddressFamily family = AddressFamily::kIPv4,
                      int32_t agreement = 1) {
    try {
      Ask(urls, family, agreement);
    } catch (const platform::Error& error) {
      return error.kind() + ": " + error.message();
    }
    return "";
  }
};

const platform::Error kRefused = platform::SocketError(111, "Connection refused");

TEST(SplitServiceUrlsTest, SplitsAtSpacesAndTabs) {
  EXPECT_EQ(SplitServiceUrls("http://a/ip"), std::vector<std::string>{"http://a/ip"});
  EXPECT_EQ(SplitServiceUrls(" http://a/ip \t http://b/ip "),
            (std::vector<std::string>{"http://a/ip", "http://b/ip"}));
  EXPECT_EQ(SplitServiceUrls(" \t "), std::vector<std::string>{});
}

TEST(AnswerExcerptTest, IsBoundedAndOnOneLine) {
  EXPECT_EQ(AnswerExcerpt("<p>\r\n</p>", 64), "<p>?" "?</p>");
  EXPECT_EQ(AnswerExcerpt(std::string(4000, 'x'), 64), std::string(64, 'x') + "...");
  EXPECT_EQ(AnswerExcerpt("\xC3\xA4\xC3\xA4\xC3\xA4", 2), "\xC3\xA4\xC3\xA4...");  // characters
  EXPECT_EQ(AnswerExcerpt("a\xC2\x85" "b\x7F", 64), "a?b?");  // C1 controls and DEL
  EXPECT_EQ(AnswerExcerpt("ab\xE2\x82", 64), "ab\xE2\x82");   // a cut sequence stays inside
}

TEST(AskAddressServicesTest, OneServiceIsAskedAsBefore) {
  FakeServices services;
  services.answers["http://a/ip"] = "203.0.113.7\n";
  EXPECT_EQ(services.Ask("http://a/ip"), "203.0.113.7");
  services.answers["http://a/ip"] = "<html>";
  EXPECT_EQ(services.Failure("http://a/ip"),
            "EInvalidPublicAddress: The address service answered no IPv4 address");
  services.failures.emplace("http://a/ip", kRefused);
  EXPECT_EQ(services.Failure("http://a/ip"),
            "EIdSocketError: Socket-Fehler # 111Connection refused\r\n");
  EXPECT_EQ(services.lines, std::vector<std::string>{});  // a single service says nothing more
}

TEST(AskAddressServicesTest, PassesFailingServicesOverInOrder) {
  FakeServices services;
  services.failures.emplace("http://down:81/ip?key=secret", kRefused);
  services.answers["http://page/ip"] = "<html>\n" + std::string(200, 'x');
  services.answers["https://good/ip"] = "203.0.113.7";
  services.answers["http://late/ip"] = "198.51.100.1";
  EXPECT_EQ(services.Ask("http://down:81/ip?key=secret http://page/ip https://good/ip "
                         "http://late/ip"),
            "203.0.113.7");
  EXPECT_EQ(services.asked, (std::vector<std::string>{"http://down:81/ip?key=secret",
                                                      "http://page/ip", "https://good/ip"}));
  EXPECT_EQ(services.lines,
            (std::vector<std::string>{
                "MyIPUrl service down:81: EIdSocketError: Socket-Fehler # 111Connection refused",
                "MyIPUrl service page: EInvalidPublicAddress: The address service answered no "
                "IPv4 address (answer: \"<html>?" + std::string(57, 'x') + "...\")"}));
}

TEST(AskAddressServicesTest, AllFailingRaiseTheLastFailure) {
  FakeServices services;
  services.answers["http://a/ip"] = "nonsense";
  services.failures.emplace("http://b/ip", platform::Error("EIdReadTimeout", "Read timed out."));
  EXPECT_EQ(services.Failure("http://a/ip http://b/ip"), "EIdReadTimeout: Read timed out.");
  EXPECT_EQ(services.lines.size(), 2u);
  services.lines.clear();
  EXPECT_EQ(services.Failure("http://b/ip http://a/ip"),
            "EInvalidPublicAddress: The address service answered no IPv4 address");
  EXPECT_EQ(services.lines.size(), 2u);
}

TEST(AskAddressServicesTest, AgreementNeedsThatManyEqualAnswers) {
  FakeServices services;
  services.answers["http://a/ip"] = "203.0.113.7";
  services.answers["http://b/ip"] = "198.51.100.1";
  services.answers["http://c/ip"] = "203.0.113.7\n";
  services.answers["http://d/ip"] = "192.0.2.1";
  const std::string all = "http://a/ip http://b/ip http://c/ip";
  EXPECT_EQ(services.Ask(all, AddressFamily::kIPv4, 2), "203.0.113.7");
  EXPECT_EQ(services.asked.size(), 3u);
  EXPECT_EQ(services.Failure("http://a/ip http://b/ip http://d/ip", AddressFamily::kIPv4, 2),
            "EInvalidPublicAddress: No 2 address services answered the same IPv4 address: "
            "a 203.0.113.7, b 198.51.100.1, d 192.0.2.1");
  EXPECT_EQ(services.Failure("http://a/ip", AddressFamily::kIPv4, 2),
            "EInvalidPublicAddress: No 2 address services answered the same IPv4 address: "
            "a 203.0.113.7");
  EXPECT_EQ(services.lines, std::vector<std::string>{});
}

TEST(AskAddressServicesTest, OneServiceHostAndPortIsOneVote) {
  FakeServices services;
  for (const char* url : {"http://a/ip", "http://A/other", "http://a:80/third", "https://a/ip",
                          "http://a:8080/ip", "http://b/ip"}) {
    services.answers[url] = "203.0.113.7";
  }
  struct Case {
    const char* urls;
    const char* failure;  // "" when the address is agreed
    std::vector<std::string> lines;
  } cases[] = {
      // The same host and port behind several URLs, in any letter case.
      {"http://a/ip http://A/other http://a:80/third",
       "EInvalidPublicAddress: No 2 address services answered the same IPv4 address: "
       "a 203.0.113.7, A 203.0.113.7, a 203.0.113.7",
       {"MyIPUrl names the service A more than once; for MyIPAgree its answers count as one",
        "MyIPUrl names the service a more than once; for MyIPAgree its answers count as one"}},
      // Another port of the same host is another service.
      {"http://a/ip https://a/ip", "", {}},
      {"http://a/ip http://a:8080/ip", "", {}},
      {"http://a/ip http://A/other http://b/ip",
       "",
       {"MyIPUrl names the service A more than once; for MyIPAgree its answers count as one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urls);
    services.lines.clear();
    EXPECT_EQ(services.Failure(c.urls, AddressFamily::kIPv4, 2), c.failure);
    EXPECT_EQ(services.lines, c.lines);
  }
  // Where one vote decides, the names are not looked at.
  services.lines.clear();
  EXPECT_EQ(services.Ask("http://a/ip http://A/other"), "203.0.113.7");
  EXPECT_EQ(services.lines, std::vector<std::string>{});
}

TEST(AskAddressServicesTest, IPv6AnswersAgreeInTheirCanonicalForm) {
  FakeServices services;
  services.answers["http://[::1]:8/ip"] = "2001:DB8:0::7\n";
  services.answers["http://b/ip"] = "2001:db8::7";
  services.answers["http://c/ip"] = "203.0.113.7";
  EXPECT_EQ(services.Ask("http://c/ip http://[::1]:8/ip http://b/ip", AddressFamily::kIPv6, 2),
            "2001:db8::7");
  EXPECT_EQ(services.lines,
            std::vector<std::string>{"MyIPUrl service c: EInvalidPublicAddress: The IPv6 "
                                     "address service answered no IPv6 address (answer: "
                                     "\"203.0.113.7\")"});
}

TEST(AskAddressServicesTest, AsksAtMostEightServices) {
  FakeServices services;
  std::string urls;
  for (int i = 0; i < 10; ++i) {
    const std::string url = "http://s" + std::to_string(i) + "/ip";
    services.failures.emplace(url, kRefused);
    urls += url + " ";
  }
  EXPECT_EQ(services.Failure(urls).substr(0, 14), "EIdSocketError");
  EXPECT_EQ(services.asked.size(), 8u);
  EXPECT_EQ(services.lines.front(), "MyIPUrl names 10 services; only the first 8 are asked");
  EXPECT_EQ(services.lines.size(), 9u);
}

}  // namespace
}  // namespace u_tools
