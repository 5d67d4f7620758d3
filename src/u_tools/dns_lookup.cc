#include "u_tools/dns_lookup.h"

#include "platform/error.h"

namespace u_tools {

namespace {

using platform::dns::AddressResult;

std::string AddressOrRaise(const AddressResult& found) {
  if (found.error) throw platform::Error(platform::kind::kDnsResolver, *found.error);
  return found.address;
}

}  // namespace

DnsLookup::DnsLookup(std::string dns_server, uint16_t port)
    : server_(std::move(dns_server)), port_(port) {}

std::string DnsLookup::LookupHostAddress(const std::string& host_name) {
  auto records =
      platform::QueryRecords(server_, port_, host_name, platform::dns::kTypeA);
  const AddressResult found = platform::dns::FindHostAddress(records, host_name);
  last_ttl_ = found.ttl;
  return AddressOrRaise(found);
}

std::string DnsLookup::LookupHostIPv6Address(const std::string& host_name) {
  auto records =
      platform::QueryRecords(server_, port_, host_name, platform::dns::kTypeAaaa);
  const AddressResult found = platform::dns::FindHostIPv6Address(records, host_name);
  last_ttl_ = found.ttl;
  return AddressOrRaise(found);
}

}  // namespace u_tools
