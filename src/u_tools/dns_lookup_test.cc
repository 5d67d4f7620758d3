/*
 * Checks IsSpecialUseAddress against a table of IPv4, IPv6 and non-address texts.
 */
#include "u_tools/dns_lookup.h"

#include <gtest/gtest.h>

namespace u_tools {
namespace {

TEST(SpecialUseAddressTest, NamesTheRangesAPublicRecordNeverHolds) {
  struct Case {
    const char* address;
    bool special;
  };
  const Case cases[] = {
      {"0.0.0.0", true},          {"0.255.1.1", true},        {"10.1.2.3", true},
      {"100.64.0.1", true},       {"100.127.255.255", true},  {"100.128.0.1", false},
      {"100.63.255.255", false},  {"127.0.0.1", true},        {"169.254.9.9", true},
      {"172.16.0.1", true},       {"172.31.255.255", true},   {"172.32.0.1", false},
      {"192.168.1.1", true},      {"198.18.0.1", true},       {"198.19.255.255", true},
      {"198.20.0.1", false},      {"203.0.113.7", false},     {"8.8.8.8", false},
      {"::", true},               {"::1", true},              {"fc00::1", true},
      {"fd12:3456::1", true},     {"fe80::1", true},          {"febf::1", true},
      {"fec0::1", false},         {"2001:db8::1", false},     {"::ffff:192.168.0.1", true},
      {"::ffff:203.0.113.7", false}, {"", false},             {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSpecialUseAddress(c.address), c.special) << c.address;
}

}  // namespace
}  // namespace u_tools
