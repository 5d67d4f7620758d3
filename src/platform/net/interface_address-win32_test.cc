#include "platform/net/interface_address-win32.h"

#include <gtest/gtest.h>

#include "platform/net/interface_address.h"

namespace platform {
namespace {

// What a machine without global IPv6 addresses (a test machine, Wine) can
// show: an unknown name is no interface, every adapter's list is readable,
// and towards the loopback address there is no stable source to bind to, so
// the connection keeps the system's choice.
TEST(WindowsInterfaceAddressesTest, KnowsNoUnknownNameAndNoStableSourceTowardsLoopback) {
  EXPECT_FALSE(ListInterfaceAddresses("velmor-none0").has_value());
  EXPECT_FALSE(ListInterfaceAddresses("").has_value());
  EXPECT_FALSE(win32::StableSourceAddressFor(*ParseIPv6("::1")).has_value());
}

}  // namespace
}  // namespace platform
