#include "platform/net/interface_address.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

InterfaceAddress V6(const char* text, uint32_t preferred_lifetime = kForeverLifetime) {
  InterfaceAddress entry;
  entry.address = *ParseIPv6(text);
  entry.preferred_lifetime = preferred_lifetime;
  return entry;
}

InterfaceAddress V4(const char* text) {
  InterfaceAddress entry;
  entry.address = *ParseDottedIPv4(text);
  return entry;
}

std::string Text(const std::optional<IpAddress>& address) {
  return address ? FormatIpAddress(*address) : "none";
}

TEST(ChooseStableIPv6Test, TakesTheStableGlobalAddressWithTheLongestPreferredLifetime) {
  InterfaceAddress temporary = V6("2001:db8:1::aaaa", 90000);
  temporary.temporary = true;
  InterfaceAddress deprecated = V6("2001:db8:1::dead", 0);
  deprecated.deprecated = true;
  InterfaceAddress tentative = V6("2001:db8:1::7e57");
  tentative.tentative = true;
  InterfaceAddress duplicate = V6("2001:db8:1::d0b1");
  duplicate.duplicate = true;
  const InterfaceAddress link_local = V6("fe80::1");
  const InterfaceAddress unique_local = V6("fd00::1");
  const InterfaceAddress v4 = V4("203.0.113.7");

  struct {
    const char* name;
    std::vector<InterfaceAddress> addresses;
    const char* chosen;
  } cases[] = {
      {"stable among the rest",
       {link_local, temporary, deprecated, unique_local, V6("2001:db8:1::5", 3600), tentative,
        duplicate, v4},
       "2001:db8:1::5"},
      {"longest preferred lifetime",
       {V6("2001:db8:1::1", 600), V6("2001:db8:2::1"), V6("2001:db8:3::1", 7200)},
       "2001:db8:2::1"},
      {"first of equals", {V6("2001:db8:1::1", 600), V6("2001:db8:2::1", 600)}, "2001:db8:1::1"},
      {"3fff:: is global, 4000:: is not", {V6("4000::1"), V6("3fff::1")}, "3fff::1"},
      {"only temporary and local", {temporary, link_local, unique_local, deprecated}, "none"},
      {"none at all", {}, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(ChooseStableIPv6(c.addresses)), c.chosen);
  }
}

TEST(ChooseInterfaceIPv4Test, TakesTheFirstAddressThatIsNotLoopbackLinkLocalOrThisNetwork) {
  EXPECT_EQ(Text(ChooseInterfaceIPv4({V4("127.0.0.1"), V6("2001:db8::1"), V4("169.254.3.4"),
                                      V4("0.1.2.3"), V4("192.0.2.9"), V4("203.0.113.7")})),
            "192.0.2.9");
  EXPECT_EQ(Text(ChooseInterfaceIPv4({V4("127.0.0.1"), V4("169.254.3.4")})), "none");
}

}  // namespace
}  // namespace platform
