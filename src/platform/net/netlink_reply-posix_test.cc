#include "platform/net/netlink_reply-posix.h"

#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <vector>

namespace platform {
namespace {

constexpr uint32_t kSequence = 7;
constexpr uint32_t kIndex = 3;

using Bytes = std::vector<uint8_t>;

void Put(Bytes& out, const void* data, size_t size) {
  const auto* octets = static_cast<const uint8_t*>(data);
  out.insert(out.end(), octets, octets + size);
  while (out.size() % 4 != 0) out.push_back(0);
}

Bytes Attribute(uint16_t type, const void* data, size_t size) {
  rtattr header{static_cast<unsigned short>(sizeof(rtattr) + size), type};
  Bytes out;
  Put(out, &header, sizeof(header));
  Put(out, data, size);
  return out;
}

Bytes Message(uint16_t type, const Bytes& body, uint32_t sequence = kSequence) {
  nlmsghdr header{};
  header.nlmsg_len = static_cast<uint32_t>(sizeof(nlmsghdr) + body.size());
  header.nlmsg_type = type;
  header.nlmsg_seq = sequence;
  Bytes out;
  Put(out, &header, sizeof(header));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// An RTM_NEWADDR message for `address` (4 or 16 octets) on `index`.
Bytes AddressMessage(const IpAddress& address, uint32_t flags, uint32_t preferred,
                     uint32_t index = kIndex, bool flags_attribute = true) {
  ifaddrmsg header{};
  header.ifa_family = address.is_v6 ? AF_INET6 : AF_INET;
  header.ifa_prefixlen = address.is_v6 ? 64 : 24;
  header.ifa_flags = static_cast<uint8_t>(flags);
  header.ifa_index = index;
  Bytes body;
  Put(body, &header, sizeof(header));
  const size_t size = address.is_v6 ? 16 : 4;
  Bytes attribute = Attribute(IFA_ADDRESS, address.bytes.data(), size);
  body.insert(body.end(), attribute.begin(), attribute.end());
  if (flags_attribute) {
    attribute = Attribute(IFA_FLAGS, &flags, sizeof(flags));
    body.insert(body.end(), attribute.begin(), attribute.end());
  }
  ifa_cacheinfo cache{preferred, preferred, 0, 0};
  attribute = Attribute(IFA_CACHEINFO, &cache, sizeof(cache));
  body.insert(body.end(), attribute.begin(), attribute.end());
  return Message(RTM_NEWADDR, body);
}

Bytes Done(uint32_t sequence = kSequence) {
  int32_t zero = 0;
  Bytes body;
  Put(body, &zero, sizeof(zero));
  return Message(NLMSG_DONE, body, sequence);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Each fixture is copied to a buffer of its exact size, so a read past its end
// shows under the sanitizers.
NetlinkDumpResult Read(const Bytes& datagram, std::vector<InterfaceAddress>* out) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[datagram.size()]);
  std::memcpy(exact.get(), datagram.data(), datagram.size());
  return ReadAddressDump(std::span<const uint8_t>(exact.get(), datagram.size()), kSequence,
                         kIndex, out);
}

const IpAddress kStable = *ParseIPv6("2001:db8:1::5");
const IpAddress kTemporary = *ParseIPv6("2001:db8:1::aaaa");
const IpAddress kV4 = IpAddress::V4(192, 0, 2, 9);

TEST(ReadAddressDumpTest, ReadsTheAddressesOfTheInterfaceWithTheirFlags) {
  std::vector<InterfaceAddress> addresses;
  const Bytes datagram =
      Join({AddressMessage(kV4, IFA_F_PERMANENT, 0xFFFFFFFF),
            AddressMessage(kStable, IFA_F_MANAGETEMPADDR, 3600),
            AddressMessage(kTemporary, IFA_F_TEMPORARY, 1800),
            AddressMessage(*ParseIPv6("2001:db8:1::dead"), IFA_F_DEPRECATED, 0),
            AddressMessage(*ParseIPv6("2001:db8:1::7e57"), IFA_F_TENTATIVE, 60),
            AddressMessage(*ParseIPv6("2001:db8:1::d0b1"), IFA_F_DADFAILED | IFA_F_TENTATIVE, 60),
            AddressMessage(*ParseIPv6("2001:db8:9::1"), 0, 60, kIndex + 1),  // another interface
            Done()});
  EXPECT_EQ(Read(datagram, &addresses).status, NetlinkDumpStatus::kDone);
  ASSERT_EQ(addresses.size(), 6u);
  EXPECT_EQ(addresses[0], (InterfaceAddress{kV4, false, false, false, false, 0xFFFFFFFF}));
  EXPECT_EQ(addresses[1], (InterfaceAddress{kStable, false, false, false, false, 3600}));
  EXPECT_EQ(addresses[2], (InterfaceAddress{kTemporary, true, false, false, false, 1800}));
  EXPECT_TRUE(addresses[3].deprecated);
  EXPECT_TRUE(addresses[4].tentative);
  EXPECT_TRUE(addresses[5].duplicate);
  EXPECT_EQ(FormatIpAddress(*ChooseStableIPv6(addresses)), "2001:db8:1::5");
}

TEST(ReadAddressDumpTest, TakesTheHeaderFlagsWithoutTheFlagsAttribute) {
  std::vector<InterfaceAddress> addresses;
  EXPECT_EQ(Read(AddressMessage(kTemporary, IFA_F_TEMPORARY, 10, kIndex, false), &addresses)
                .status,
            NetlinkDumpStatus::kMore);
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_TRUE(addresses[0].temporary);
}

TEST(ReadAddressDumpTest, EndsAtDoneOrAnErrorOfItsOwnSequence) {
  std::vector<InterfaceAddress> addresses;
  EXPECT_EQ(Read(Join({Done(kSequence + 1), AddressMessage(kV4, 0, 1)}), &addresses).status,
            NetlinkDumpStatus::kMore);
  EXPECT_EQ(addresses.size(), 1u);
  nlmsgerr error{};
  error.error = -13;
  Bytes body;
  Put(body, &error, sizeof(error));
  const NetlinkDumpResult result = Read(Message(NLMSG_ERROR, body), &addresses);
  EXPECT_EQ(result.status, NetlinkDumpStatus::kError);
  EXPECT_EQ(result.error_number, 13);
}

TEST(ReadAddressDumpTest, RefusesLengthsOutsideTheDatagram) {
  const Bytes good = AddressMessage(kStable, 0, 60);
  struct {
    const char* name;
    Bytes datagram;
  } cases[] = {
      {"header cut short", Bytes(good.begin(), good.begin() + 10)},
      {"message longer than the datagram", Bytes(good.begin(), good.end() - 4)},
      {"message length below its header", [&] {
         Bytes bad = good;
         bad[0] = 8, bad[1] = bad[2] = bad[3] = 0;
         return bad;
       }()},
      {"body shorter than ifaddrmsg", [&] {
         Bytes bad(good.begin(), good.begin() + sizeof(nlmsghdr) + 4);
         bad[0] = static_cast<uint8_t>(bad.size()), bad[1] = bad[2] = bad[3] = 0;
         return bad;
       }()},
      {"attribute longer than the message", [&] {
         Bytes bad = good;
         bad[sizeof(nlmsghdr) + sizeof(ifaddrmsg)] = 0xF0;  // the first attribute's length
         return bad;
       }()},
      {"attribute length below its header", [&] {
         Bytes bad = good;
         bad[sizeof(nlmsghdr) + sizeof(ifaddrmsg)] = 2;
         return bad;
       }()},
      {"error message without its number", Message(NLMSG_ERROR, Bytes{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<InterfaceAddress> addresses;
    EXPECT_EQ(Read(c.datagram, &addresses).status, NetlinkDumpStatus::kMalformed);
  }
}

TEST(ReadAddressDumpTest, PassesOverAnAddressOfTheWrongSize) {
  ifaddrmsg header{};
  header.ifa_family = AF_INET6;
  header.ifa_index = kIndex;
  Bytes body;
  Put(body, &header, sizeof(header));
  const Bytes attribute = Attribute(IFA_ADDRESS, kV4.bytes.data(), 4);
  body.insert(body.end(), attribute.begin(), attribute.end());
  std::vector<InterfaceAddress> addresses;
  EXPECT_EQ(Read(Message(RTM_NEWADDR, body), &addresses).status, NetlinkDumpStatus::kMore);
  EXPECT_TRUE(addresses.empty());
}

}  // namespace
}  // namespace platform
