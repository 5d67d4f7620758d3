#include "platform/net/address_reach.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AddressReachTest, NamesTheRangeOfEachAddressAtItsEdges) {
  struct Case {
    const char* address;
    AddressReach reach;
  };
  using enum AddressReach;
  const Case cases[] = {
      {"0.0.0.0", kThisHost},          {"0.255.1.1", kThisHost},      {"1.0.0.0", kPublic},
      {"127.0.0.1", kThisHost},        {"126.255.255.255", kPublic},  {"169.254.9.9", kLink},
      {"169.255.0.1", kPublic},        {"10.1.2.3", kPrivate},        {"100.64.0.1", kPrivate},
      {"100.127.255.255", kPrivate},   {"100.128.0.1", kPublic},      {"100.63.255.255", kPublic},
      {"172.16.0.1", kPrivate},        {"172.31.255.255", kPrivate},  {"172.32.0.1", kPublic},
      {"192.168.1.1", kPrivate},       {"198.18.0.1", kPrivate},      {"198.19.255.255", kPrivate},
      {"198.20.0.1", kPublic},         {"203.0.113.7", kPublic},      {"::", kThisHost},
      {"::1", kThisHost},              {"::2", kPublic},              {"fe80::1", kLink},
      {"febf::1", kLink},              {"fec0::1", kPublic},          {"fc00::1", kPrivate},
      {"fd12:3456::1", kPrivate},      {"2001:db8::1", kPublic},
      {"::ffff:127.0.0.1", kThisHost}, {"::ffff:169.254.1.1", kLink},
      {"::ffff:192.168.0.1", kPrivate}, {"::ffff:203.0.113.7", kPublic},
      {"::fffe:192.168.0.1", kPublic},
  };
  for (const Case& c : cases) {
    std::optional<IpAddress> address = ParseDottedIPv4(c.address);
    if (!address) address = ParseIPv6(c.address);
    ASSERT_TRUE(address.has_value()) << c.address;
    EXPECT_EQ(ReachOf(*address), c.reach) << c.address;
  }
}

}  // namespace
}  // namespace platform
