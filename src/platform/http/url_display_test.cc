#include "platform/http/url_display.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(UrlDisplay, MasksTheValuesOfSecretLookingParametersOnly) {
  struct Case {
    std::string query;
    std::string shown;
  };
  const Case cases[] = {
      {"hostname=a.example.org&myip=203.0.113.7", "hostname=a.example.org&myip=203.0.113.7"},
      {"hostname=a&token=s3cr3t&ipv4=1.2.3.4", "hostname=a&token=***&ipv4=1.2.3.4"},
      {"Password=x&PASSWD=y&pwd=z", "Password=***&PASSWD=***&pwd=***"},
      {"api_key=k&secret=s&auth=a&AuthToken=t", "api_key=***&secret=***&auth=***&AuthToken=***"},
      // A parameter without "=" has no value to hide; empty parts stay.
      {"token&&x=1&", "token&&x=1&"},
      {"token=", "token=***"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(MaskSecretQueryValues(c.query), c.shown);
  }
}

TEST(UrlDisplay, ShowsSchemeHostPortAndMaskedTargetWithoutUserInformation) {
  Url url;
  ASSERT_EQ(ParseUrl("https://user:pw@dynv6.com:8443/api/update?hostname=h&token=T#f", &url),
            UrlError::kNone);
  EXPECT_EQ(UrlForDisplay(url), "https://dynv6.com:8443/api/update?hostname=h&token=***");
  EXPECT_EQ(RequestTargetForDisplay(url), "/api/update?hostname=h&token=***");

  ASSERT_EQ(ParseUrl("http://[::1]/nic/update", &url), UrlError::kNone);
  EXPECT_EQ(UrlForDisplay(url), "http://[::1]/nic/update");
}

}  // namespace
}  // namespace platform
