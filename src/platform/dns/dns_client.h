/// The DNS client of a run: questions for the records of a name, asked of one
/// server over UDP (one datagram out, one awaited, no retransmission) or over
/// DNS over TLS, and handed back as the decoded records of the reply.
///
/// A question is sent first and its reply awaited later, so several can be
/// in flight at once: over UDP each has its own socket (its own source port)
/// and its own random ID; over TLS they share the run's one connection and
/// replies are matched to questions by ID, in whatever order they come.
/// A UDP reply with the TC bit set is not used: the same question goes to the
/// same server over TCP (two-octet length framing), on a connection kept for
/// the later questions of the run while the server keeps it open.
///
/// Every failure raises: EIdDnsResolverError for a name that cannot be asked
/// for and for every refused, malformed, cut or missing reply (messages in
/// dns_message.h), EIdSocketError for a server name that cannot be resolved
/// and for socket failures, the TLS layer's errors for a DNS over TLS server
/// whose certificate does not verify.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dns/dns_message.h"
#include "platform/limits.h"
#include "platform/net/net_address.h"

namespace platform {

class UdpSocket;

/// The address of the DNS server setting: dotted-decimal IPv4 and IPv6
/// literals (with or without square brackets) as written, "localhost" in any
/// letter case as 127.0.0.1, any other text resolved by the system to its
/// first IPv4 address within `resolve_wait` (HostNotFoundError when it cannot
/// be, or not in time).
IpAddress DnsServerAddress(const std::string& server,
                           std::chrono::milliseconds resolve_wait = limits::kNameResolveTimeout);

/// The "tls://" prefix of a DNS over TLS server setting.
inline constexpr char kDnsOverTlsPrefix[] = "tls://";
inline constexpr uint16_t kDnsOverTlsPort = 853;

/// A DNS server setting read: "tls://NAME-OR-ADDRESS[:PORT]" (an IPv6 address
/// with a port in brackets) is DNS over TLS, anything else is the server's
/// name or address as it always was.
struct DnsServerSetting {
  bool tls = false;
  std::string host;  // brackets removed from an IPv6 literal
  uint16_t port = 53;
};

/// Reads `setting`; `port` is the port of a plain server. Raises
/// EIdDnsResolverError for a "tls://" setting without a host or with a port
/// that is not 1 to 65535.
DnsServerSetting ParseDnsServerSetting(const std::string& setting, uint16_t port = 53);

/// The decoded reply to one question.
struct DnsReply {
  std::vector<dns::Record> records;  // answer, authority, additional
  uint16_t flags = 0;                // the header's flags word
};

/// A question sent and not yet answered. Made by DnsClient, which also takes
/// its reply; it owns its UDP socket, if it has one.
class DnsQuestion {
 public:
  DnsQuestion();
  ~DnsQuestion();
  DnsQuestion(DnsQuestion&&) noexcept;
  DnsQuestion& operator=(DnsQuestion&&) noexcept;

  const std::string& name() const { return name_; }
  uint16_t type() const { return type_; }

 private:
  friend class DnsClient;
  std::string name_;
  uint16_t type_ = 0;
  uint16_t id_ = 0;
  std::vector<uint8_t> query_;
  IpAddress server_{};
  uint16_t port_ = 0;
  bool over_tls_ = false;
  std::unique_ptr<UdpSocket> socket_;
  std::chrono::steady_clock::time_point sent_{};
  std::chrono::steady_clock::time_point deadline_{};
  std::exception_ptr failure_;  // sending failed: raised when the reply is taken
};

class DnsClient {
 public:
  /// `setting`: the DNSServer value (see ParseDnsServerSetting); `port` the
  /// port of a plain server; `tls_name` the name the certificate of a DNS over
  /// TLS server must carry (empty: the host of the setting, a name or an
  /// address); `wait` the time bound of each question. Resolves and connects
  /// nothing yet.
  explicit DnsClient(std::string setting, uint16_t port = 53, std::string tls_name = "",
                     std::chrono::milliseconds wait = limits::kDnsReplyTimeout);
  ~DnsClient();
  DnsClient(const DnsClient&) = delete;
  DnsClient& operator=(const DnsClient&) = delete;

  /// Sends the question for the `type` records of `name` (recursion desired)
  /// to the configured server: over UDP, or on the TLS connection, which is
  /// made on the first question. The query is built before anything else, so
  /// a name that cannot be encoded sends nothing. A failure to send is kept
  /// and raised by Receive.
  DnsQuestion Send(const std::string& name, uint16_t type);

  /// Sends the question over UDP to `server`:`port` with the header flags
  /// `flags` (dns::kNoRecursionFlags for a zone's own server).
  DnsQuestion SendTo(const IpAddress& server, uint16_t port, const std::string& name,
                     uint16_t type, uint16_t flags);

  /// Waits for the reply to `question` until its time bound, which started
  /// when it was sent; a truncated UDP reply is asked again over TCP within a
  /// bound of its own of the same length. Returns the reply or raises.
  DnsReply Receive(DnsQuestion& question);

  /// Send and Receive.
  DnsReply Ask(const std::string& name, uint16_t type) {
    DnsQuestion question = Send(name, type);
    return Receive(question);
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
