#include "platform/net/interface_address.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ListInterfaceAddressesTest, ReadsTheLoopbackInterfaceAndKnowsNoOtherName) {
  std::optional<std::vector<InterfaceAddress>> loopback = ListInterfaceAddresses("lo");
  ASSERT_TRUE(loopback.has_value());
  bool found = false;
  for (const InterfaceAddress& entry : *loopback) {
    found = found || entry.address == IpAddress::V4(127, 0, 0, 1);
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(ChooseInterfaceIPv4(*loopback).has_value());
  EXPECT_FALSE(ListInterfaceAddresses("velmor-none0").has_value());
  EXPECT_FALSE(ListInterfaceAddresses("").has_value());
  EXPECT_FALSE(ListInterfaceAddresses(std::string(40, 'x')).has_value());
}

}  // namespace
}  // namespace platform
