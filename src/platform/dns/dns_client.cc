#include "platform/dns/dns_client.h"

#include "platform/dns/dns_trace.h"
#include "platform/error.h"
#include "platform/net/udp_socket.h"
#include "platform/os/random.h"

namespace platform {

namespace {

bool IsLocalhost(const std::string& text) {
  static constexpr char kLocalhost[] = "localhost";
  if (text.size() != sizeof kLocalhost - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLocalhost[i]) return false;
  }
  return true;
}

}  // namespace

IpAddress DnsServerAddress(const std::string& server, std::chrono::milliseconds resolve_wait) {
  if (IsLocalhost(server)) return IpAddress::V4(127, 0, 0, 1);
  std::string_view unbracketed = server;
  if (unbracketed.size() >= 2 && unbracketed.front() == '[' && unbracketed.back() == ']') {
    unbracketed = unbracketed.substr(1, unbracketed.size() - 2);
  }
  if (auto literal = ParseIPv6(unbracketed)) return *literal;
  return ResolveHost(server, AddressFamily::kIPv4,
                     std::chrono::steady_clock::now() + resolve_wait);
}

const IpAddress& DnsServer::Address() {
  if (!address_) address_ = DnsServerAddress(setting_);
  return *address_;
}

std::vector<dns::Record> QueryRecords(DnsServer& server, uint16_t port,
                                      const std::string& host_name, uint16_t query_type,
                                      std::chrono::milliseconds wait) {
  const uint16_t id = RandomU16();
  dns::QueryResult query = dns::BuildQuery(id, host_name, query_type);
  if (query.error) throw Error(kind::kDnsResolver, *query.error);

  UdpSocket socket(server.Address(), port);
  dns::TraceQuery(server.Address(), port, host_name, query_type);
  const auto sent = std::chrono::steady_clock::now();
  socket.Send(query.bytes);
  // One wait in all: datagrams the system drops, or a wake-up without one,
  // do not restart it.
  auto deadline = std::chrono::steady_clock::now() + wait;
  std::optional<std::vector<uint8_t>> reply = socket.Receive(limits::kDnsMaxReplyBytes, deadline);

  // No reply decodes like an empty one: "TimedOut".
  const std::vector<uint8_t> received = reply ? *std::move(reply) : std::vector<uint8_t>{};
  dns::ReplyResult decoded = dns::DecodeReply(received, id);
  dns::TraceReply(received, decoded, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - sent));
  if (decoded.error) throw Error(kind::kDnsResolver, *decoded.error);
  return std::move(decoded.records);
}

}  // namespace platform
