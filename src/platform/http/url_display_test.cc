#include "platform/http/url_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// The values that an update URL's template filled in.
const std::vector<std::string> kFilled = {"a.example.org", "203.0.113.7", "2001:db8::7"};

TEST(UrlDisplay, MasksEveryLiteralPartThatCouldBeASecret) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      // The usual form stays readable: its values are the template's own.
      {"http://p.example/nic/update?hostname=a.example.org&myip=203.0.113.7",
       "http://p.example/nic/update?hostname=a.example.org&myip=203.0.113.7"},
      {"http://p.example/nic/update?hostname=a.example.org&myip=203.0.113.7,2001%3Adb8%3A%3A7",
       "http://p.example/nic/update?hostname=a.example.org&myip=203.0.113.7,2001%3Adb8%3A%3A7"},
      // A token as a path segment, next to the host name as another one.
      {"http://p.example/update/PATHSECRET123/a.example.org",
       "http://p.example/update/***/a.example.org"},
      {"http://p.example/u/0f1e2d3c4b5a69788796a5b4c3d2e1f0/", "http://p.example/u/***/"},
      {"http://p.example/hook/3ca1e5b0-2f7e-4a11-9a57-2b1c7d9e0f11", "http://p.example/hook/***"},
      {"http://p.example/api/v3/dyndns.php", "http://p.example/api/v3/dyndns.php"},
      {"http://p.example/a.example.org.json", "http://p.example/a.example.org.json"},
      // A bare query, a key and a signature written into the template.
      {"http://p.example/update.php?SECRET&a.example.org&203.0.113.7",
       "http://p.example/update.php?***&a.example.org&203.0.113.7"},
      {"http://p.example/dyn?k=abc123&host=a.example.org",
       "http://p.example/dyn?k=***&host=a.example.org"},
      {"http://p.example/dyn?sig=Zm9vYmFy&ip=203.0.113.7",
       "http://p.example/dyn?sig=***&ip=203.0.113.7"},
      {"http://p.example/dyn?system=dyndns&wildcard=", "http://p.example/dyn?system=***&wildcard="},
      // Secret-looking names keep the value hidden even when it is a filled one.
      {"http://p.example/u?hostname=a.example.org&token=a.example.org&ApiKey=",
       "http://p.example/u?hostname=a.example.org&token=***&ApiKey=***"},
      {"http://p.example/u?&&x", "http://p.example/u?&&***"},
      {"http://p.example", "http://p.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Url url;
    ASSERT_EQ(ParseUrl(c.url, &url), UrlError::kNone);
    EXPECT_EQ(UrlForDisplay(url, kFilled), c.shown);
  }
}

TEST(UrlDisplay, WithoutFilledValuesEveryLiteralValueIsMasked) {
  EXPECT_EQ(MaskSecretQueryValues("hostname=h&token=s3cr3t&ipv4=1.2.3.4&x=,"),
            "hostname=***&token=***&ipv4=***&x=,");
  EXPECT_EQ(MaskSecretQueryValues("hostname=h&ipv4=1.2.3.4", std::vector<std::string>{"h"}),
            "hostname=h&ipv4=***");
  EXPECT_EQ(MaskSecretQueryValues(""), "");
}

TEST(UrlDisplay, ShowsSchemeHostPortAndMaskedTargetWithoutUserInformation) {
  Url url;
  ASSERT_EQ(ParseUrl("https://user:pw@dynv6.com:8443/api/update?hostname=h&token=T#f", &url),
            UrlError::kNone);
  const std::vector<std::string> filled = {"h"};
  EXPECT_EQ(UrlForDisplay(url, filled), "https://dynv6.com:8443/api/update?hostname=h&token=***");
  EXPECT_EQ(RequestTargetForDisplay(url, filled), "/api/update?hostname=h&token=***");

  ASSERT_EQ(ParseUrl("http://[::1]/nic/update", &url), UrlError::kNone);
  EXPECT_EQ(UrlForDisplay(url), "http://[::1]/nic/update");
}

}  // namespace
}  // namespace platform
