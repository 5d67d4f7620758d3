#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/error.h"
#include "u_tools/public_address.h"

namespace u_tools {
namespace {

TEST(PublicAddressIn, DropsOnlyTrailingBlanksAndLineEnds) {
  struct Case {
    const char* answer;
    const char* expected;
  } cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"203.0.113.7\n", "203.0.113.7"},
      {"203.0.113.7\r\n", "203.0.113.7"},
      {"203.0.113.7 \t\n", "203.0.113.7"},
      {"\n \r\t", ""},
      {"", ""},
      {" 203.0.113.7", " 203.0.113.7"},                      // leading text stays
      {"203.0.113.7\nextra\n", "203.0.113.7\nextra"},        // inner line ends stay
      {"203.0.113.7\v\f", "203.0.113.7\v\f"},                // other controls stay
      {"<html>\n<body>x</body>\n</html>\n", "<html>\n<body>x</body>\n</html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.answer)));
    EXPECT_EQ(PublicAddressIn(c.answer), c.expected);
  }
}

TEST(CheckedIPv4AddressTest, TakesOnlyABareDottedDecimalAddress) {
  const char* const good[] = {"203.0.113.7", "0.0.0.0", "255.255.255.255", "10.0.0.1"};
  for (const char* text : good) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CheckedIPv4Address(text), text);
  }
  const std::string bad[] = {
      "",
      "<html>203.0.113.7</html>",
      "203.0.113",
      "203.0.113.7.1",
      "256.1.1.1",
      "01.2.3.4",
      "1.02.3.4",
      "1.2.3.00",
      "1234.1.1.1",
      "+1.2.3.4",
      "1.2.3.-4",
      "1..2.3",
      "1.2.3.4.",
      "0x1.2.3.4",
      "1.2.3.4 extra",
      " 1.2.3.4",
      "1.2.3.4\n",  // the caller drops the line end
      "1.2.3.4\n5.6.7.8",
      std::string("1.2.3.4\0", 8),
      "2001:db8::7",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(testing::PrintToString(text));
    try {
      CheckedIPv4Address(text);
      ADD_FAILURE() << "taken";
    } catch (const platform::Error& error) {
      EXPECT_EQ(error.kind() + ": " + error.message(),
                "EInvalidPublicAddress: The address service answered no IPv4 address");
    }
  }
}

TEST(CanonicalIPv6AddressTest, GivesTheCanonicalTextOrAnError) {
  const std::string kNoAddress =
      "EInvalidPublicAddress: The IPv6 address service answered no IPv6 address";
  struct {
    const char* text;
    std::string outcome;
  } cases[] = {
      {"2001:db8::7", "2001:db8::7"},
      {"2001:0DB8:0:0:0:0:0:7", "2001:db8::7"},
      {"::FFFF:192.0.2.1", "::ffff:192.0.2.1"},
      {" 2001:db8::7", kNoAddress},
      {"2001:db8::7\n", kNoAddress},  // the caller drops the line end
      {"203.0.113.7", kNoAddress},
      {"", kNoAddress},
      {"fe80::1%eth0", kNoAddress},
      {"[2001:db8::7]", kNoAddress},
      {"2001:db8::7\n2001:db8::8", kNoAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(CanonicalIPv6Address(c.text), c.outcome);
    } catch (const platform::Error& error) {
      EXPECT_EQ(error.kind() + ": " + error.message(), c.outcome);
    }
  }
}

TEST(AddressWithSuffixTest, JoinsThePrefixWithTheSuffixBeyondIt) {
  constexpr SuffixProblem kNone = SuffixProblem::kNone;
  constexpr SuffixProblem kNoAddress = SuffixProblem::kNoAddress;
  constexpr SuffixProblem kInPrefix = SuffixProblem::kBitsInPrefix;
  struct {
    const char* prefix;
    const char* suffix;
    int length;
    const char* joined;
    SuffixProblem problem;
  } cases[] = {
      {"2001:db8:1:2::7", "::1a2b:3c4d", 64, "2001:db8:1:2::1a2b:3c4d", kNone},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "::1", 64, "2001:db8:1:2::1", kNone},
      {"2001:db8::7", "::", 64, "2001:db8::", kNone},
      // Bits inside the prefix were dropped once, publishing a wrong address.
      {"2001:db8:1:2::7", "ffff:ffff::1:2:3:4", 64, "", kInPrefix},
      {"2001:db8:1:2::7", "0:0:0:1::1", 64, "", kInPrefix},
      {"2001:db8:1:2::7", "0:0:0:1::1", 48, "2001:db8:1:1::1", kNone},
      // A /56 delegation: the suffix names subnet 0x05 within it.
      {"2001:db8:1:200::7", "0:0:0:5::1a2b", 56, "2001:db8:1:205::1a2b", kNone},
      {"2001:db8:1:2ff::7", "0:0:0:5::1a2b", 56, "2001:db8:1:205::1a2b", kNone},
      {"2001:db8:1:200::7", "0:0:0:105::1a2b", 56, "", kInPrefix},  // bit 55 is the prefix's
      {"2001:db8:ab::7", "0:0:0:ffff::1", 48, "2001:db8:ab:ffff::1", kNone},
      {"2001:db8:ab::7", "0:0:1::1", 48, "", kInPrefix},
      {"2001:db8::7", "1a2b:3c4d", 64, "", kNoAddress},
      {"2001:db8::7", "::1a2b:3c4d/64", 64, "", kNoAddress},
      {"2001:db8::7", "", 64, "", kNoAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + " /" + std::to_string(c.length));
    const SuffixedAddress result = AddressWithSuffix(c.prefix, c.suffix, c.length);
    EXPECT_EQ(result.address, c.joined);
    EXPECT_EQ(result.problem, c.problem);
  }
}

}  // namespace
}  // namespace u_tools
