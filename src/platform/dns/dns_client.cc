#include "platform/dns/dns_client.h"

#include <map>
#include <set>
#include <utility>

#include "platform/dns/dns_stream.h"
#include "platform/dns/dns_trace.h"
#include "platform/error.h"
#include "platform/net/tcp_stream.h"
#include "platform/net/udp_socket.h"
#include "platform/os/random.h"
#include "platform/text_encoding.h"
#include "platform/tls/tls.h"
#include "platform/trace.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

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

Error SettingError(const std::string& why) {
  return Error(kind::kDnsResolver, "DNSServer " + why);
}

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Decodes a reply that came over a stream or a datagram, traces it and hands
// back its records, or raises the decoder's error.
DnsReply DecodeOrRaise(const std::vector<uint8_t>& received, uint16_t id,
                       Clock::time_point sent) {
  dns::ReplyResult decoded = dns::DecodeReply(received, id);
  dns::TraceReply(received, decoded, Since(sent));
  if (decoded.error) throw Error(kind::kDnsResolver, *decoded.error);
  return {std::move(decoded.records), decoded.flags};
}

std::string AddressKey(const IpAddress& address, uint16_t port) {
  return FormatIpAddress(address) + "#" + std::to_string(port);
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

DnsServerSetting ParseDnsServerSetting(const std::string& setting, uint16_t port) {
  DnsServerSetting parsed;
  std::string_view prefix = kDnsOverTlsPrefix;
  if (setting.size() < prefix.size() ||
      !EqualsIgnoringAsciiCase(std::string_view(setting).substr(0, prefix.size()), prefix)) {
    parsed.host = setting;
    parsed.port = port;
    return parsed;
  }
  parsed.tls = true;
  parsed.port = kDnsOverTlsPort;
  std::string_view rest = std::string_view(setting).substr(prefix.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view port_text;
  if (rest.starts_with('[')) {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) throw SettingError("has an unclosed \"[\"");
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw SettingError("has text after \"]\"");
      port_text = after.substr(1);
      if (port_text.empty()) throw SettingError("has an empty port");
    }
    rest = rest.substr(1, close - 1);
  } else if (size_t colon = rest.find(':');
             colon != std::string_view::npos && rest.find(':', colon + 1) == std::string_view::npos) {
    port_text = rest.substr(colon + 1);
    if (port_text.empty()) throw SettingError("has an empty port");
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) throw SettingError("names no server after tls://");
  if (!port_text.empty()) {
    uint32_t value = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9' || value > 65535) throw SettingError("has a port that is not 1 to 65535");
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) throw SettingError("has a port that is not 1 to 65535");
    parsed.port = static_cast<uint16_t>(value);
  }
  parsed.host = std::string(rest);
  return parsed;
}

DnsQuestion::DnsQuestion() = default;
DnsQuestion::~DnsQuestion() = default;
DnsQuestion::DnsQuestion(DnsQuestion&&) noexcept = default;
DnsQuestion& DnsQuestion::operator=(DnsQuestion&&) noexcept = default;

struct DnsClient::Impl {
  DnsServerSetting setting;
  std::string tls_name;
  std::chrono::milliseconds wait;
  std::optional<IpAddress> address;  // of the configured server, once worked out
  std::exception_ptr address_failure;  // or why it could not be, raised again

  // TCP connections for truncated replies, one per server, kept for the run.
  std::map<std::string, std::unique_ptr<TcpStream>> tcp;

  // The DNS over TLS connection and what is in flight on it.
  std::unique_ptr<TlsContext> tls_context;
  std::unique_ptr<TlsStream> tls;
  TcpStream* tls_tcp = nullptr;  // under `tls`, for its deadlines
  std::map<uint16_t, std::vector<uint8_t>> outstanding;  // ID -> query, sent, not answered
  std::map<uint16_t, std::vector<uint8_t>> early;        // ID -> reply that came first
  std::exception_ptr tls_failure;  // the first connection could not be made

  // A name is resolved once: a failure is kept, so questions sent ahead do
  // not each wait for the resolver again.
  const IpAddress& Address() {
    if (address_failure) std::rethrow_exception(address_failure);
    if (!address) {
      try {
        address = DnsServerAddress(setting.host);
      } catch (...) {
        address_failure = std::current_exception();
        throw;
      }
    }
    return *address;
  }

  uint16_t FreshId() const {
    for (;;) {
      uint16_t id = RandomU16();
      if (!outstanding.contains(id) && !early.contains(id)) return id;
    }
  }

  // The question again over TCP, on the connection kept for that server; a
  // kept connection that the server has closed meanwhile is made anew once.
  DnsReply AskOverTcp(const DnsQuestion& question) {
    if (TraceOn()) Trace("DNS reply truncated; asking again over TCP");
    const Clock::time_point sent = Clock::now();
    const Clock::time_point deadline = sent + wait;
    const std::string key = AddressKey(question.server_, question.port_);
    for (int attempt = 0;; ++attempt) {
      std::unique_ptr<TcpStream>& stream = tcp[key];
      const bool reused = stream != nullptr;
      if (!stream) stream = TcpStream::Connect(question.server_, question.port_, deadline, wait);
      stream->SetExchangeDeadline(deadline);
      std::optional<std::vector<uint8_t>> reply;
      try {
        WriteDnsFrame(*stream, question.query_);
        reply = ReadDnsFrame(*stream);
      } catch (const Error&) {
        stream.reset();
        if (reused && attempt == 0 && Clock::now() < deadline) continue;
        throw;
      }
      if (!reply) {
        stream.reset();
        if (reused && attempt == 0) continue;
        throw Error(kind::kDnsResolver, dns::kBadPacketSizeMessage);
      }
      stream->SetExchangeDeadline(std::nullopt);
      return DecodeOrRaise(*reply, question.id_, sent);
    }
  }

  // Connects to the DNS over TLS server and sends every question still
  // waiting for its reply again.
  void ConnectTls(Clock::time_point deadline) {
    tls.reset();
    tls_tcp = nullptr;
    early.clear();
    if (!tls_context) tls_context = std::make_unique<TlsContext>();
    std::unique_ptr<TcpStream> connection = TcpStream::Connect(Address(), setting.port, deadline, wait);
    TcpStream* raw = connection.get();
    const std::string& name = tls_name.empty() ? setting.host : tls_name;
    const bool literal = tls_name.empty() && (ParseDottedIPv4(name) || ParseIPv6(name));
    tls = TlsStream::Connect(*tls_context, std::move(connection), name, literal, deadline);
    tls_tcp = raw;
    for (const auto& [id, query] : outstanding) WriteDnsFrame(*tls, query);
  }

  void SendOverTls(DnsQuestion& question) {
    // A server that could not be reached, or whose certificate did not
    // verify, is not tried again for each question sent ahead.
    if (tls_failure) std::rethrow_exception(tls_failure);
    outstanding.emplace(question.id_, question.query_);
    if (!tls) {
      try {
        ConnectTls(question.deadline_);  // sends this one too
      } catch (...) {
        tls_failure = std::current_exception();
        throw;
      }
      return;
    }
    try {
      tls_tcp->SetExchangeDeadline(question.deadline_);
      WriteDnsFrame(*tls, question.query_);
      tls_tcp->SetExchangeDeadline(std::nullopt);
    } catch (const Error&) {
      ConnectTls(question.deadline_);
    }
  }

  // Reads replies off the TLS connection until the one to `question` comes,
  // keeping the others for their own questions. A connection that ends
  // between replies is made anew once, and the questions still open are sent
  // on it again.
  DnsReply ReceiveOverTls(DnsQuestion& question) {
    const uint16_t id = question.id_;
    bool reconnected = false;
    for (;;) {
      if (auto found = early.find(id); found != early.end()) {
        std::vector<uint8_t> reply = std::move(found->second);
        early.erase(found);
        outstanding.erase(id);
        return DecodeOrRaise(reply, id, question.sent_);
      }
      if (!outstanding.contains(id)) throw Error(kind::kDnsResolver, dns::kTimedOutMessage);
      std::optional<std::vector<uint8_t>> reply;
      try {
        if (!tls) {
          if (reconnected) throw Error(kind::kDnsResolver, dns::kTimedOutMessage);
          reconnected = true;
          ConnectTls(question.deadline_);
        }
        tls_tcp->SetExchangeDeadline(question.deadline_);
        reply = ReadDnsFrame(*tls);
        if (tls_tcp != nullptr) tls_tcp->SetExchangeDeadline(std::nullopt);
      } catch (const Error& error) {
        // Whatever state the session was left in, it is not used again.
        tls.reset();
        tls_tcp = nullptr;
        outstanding.erase(id);
        if (error.kind() == kind::kReadTimeout) {
          throw Error(kind::kDnsResolver, dns::kTimedOutMessage);
        }
        throw;
      }
      if (!reply) {
        tls.reset();
        tls_tcp = nullptr;
        if (reconnected) {
          outstanding.erase(id);
          throw Error(kind::kDnsResolver, dns::kBadPacketSizeMessage);
        }
        continue;
      }
      if (reply->size() < 2) continue;  // no ID: matches no question
      const uint16_t reply_id = static_cast<uint16_t>(((*reply)[0] << 8) | (*reply)[1]);
      if (reply_id == id) {
        outstanding.erase(id);
        return DecodeOrRaise(*reply, id, question.sent_);
      }
      if (outstanding.contains(reply_id)) early[reply_id] = std::move(*reply);
    }
  }

  DnsReply ReceiveOverUdp(DnsQuestion& question) {
    // One wait in all: datagrams the system drops, or a wake-up without one,
    // do not restart it.
    std::optional<std::vector<uint8_t>> reply =
        question.socket_->Receive(limits::kDnsMaxReplyBytes, question.deadline_);
    question.socket_.reset();
    // No reply decodes like an empty one: "TimedOut".
    const std::vector<uint8_t> received = reply ? *std::move(reply) : std::vector<uint8_t>{};
    if (dns::IsTruncatedReply(received, question.id_)) {
      dns::TraceReply(received, dns::DecodeReply(received, question.id_), Since(question.sent_));
      return AskOverTcp(question);
    }
    return DecodeOrRaise(received, question.id_, question.sent_);
  }
};

DnsClient::DnsClient(std::string setting, uint16_t port, std::string tls_name,
                     std::chrono::milliseconds wait)
    : impl_(std::make_unique<Impl>()) {
  impl_->setting = ParseDnsServerSetting(setting, port);
  impl_->tls_name = std::move(tls_name);
  impl_->wait = wait;
}

DnsClient::~DnsClient() = default;

DnsQuestion DnsClient::Send(const std::string& name, uint16_t type) {
  // The query is built before the server's name is resolved, so a name that
  // cannot be encoded sends nothing at all.
  if (!impl_->setting.tls) {
    if (dns::QueryResult check = dns::BuildQuery(0, name, type); check.error) {
      throw Error(kind::kDnsResolver, *check.error);
    }
    return SendTo(impl_->Address(), impl_->setting.port, name, type, dns::kQueryFlags);
  }
  DnsQuestion question;
  question.name_ = name;
  question.type_ = type;
  question.id_ = impl_->FreshId();
  dns::QueryResult query = dns::BuildQuery(question.id_, name, type);
  if (query.error) throw Error(kind::kDnsResolver, *query.error);
  question.query_ = std::move(query.bytes);
  question.over_tls_ = true;
  question.port_ = impl_->setting.port;
  question.sent_ = Clock::now();
  question.deadline_ = question.sent_ + impl_->wait;
  try {
    question.server_ = impl_->Address();
    impl_->SendOverTls(question);
  } catch (...) {
    impl_->outstanding.erase(question.id_);
    question.failure_ = std::current_exception();
  }
  return question;
}

DnsQuestion DnsClient::SendTo(const IpAddress& server, uint16_t port, const std::string& name,
                              uint16_t type, uint16_t flags) {
  DnsQuestion question;
  question.name_ = name;
  question.type_ = type;
  question.id_ = RandomU16();
  dns::QueryResult query = dns::BuildQuery(question.id_, name, type, flags);
  if (query.error) throw Error(kind::kDnsResolver, *query.error);
  question.query_ = std::move(query.bytes);
  question.server_ = server;
  question.port_ = port;
  try {
    question.socket_ = std::make_unique<UdpSocket>(server, port);
    question.sent_ = Clock::now();
    question.deadline_ = question.sent_ + impl_->wait;
    question.socket_->Send(question.query_);
  } catch (...) {
    question.socket_.reset();
    question.failure_ = std::current_exception();
  }
  return question;
}

DnsReply DnsClient::Receive(DnsQuestion& question) {
  // The query's trace line is written here, when its reply is taken, so the
  // trace keeps the order of the questions as the run uses them.
  dns::TraceQuery(question.server_, question.port_, question.name_, question.type_);
  if (question.failure_) std::rethrow_exception(question.failure_);
  if (question.over_tls_) return impl_->ReceiveOverTls(question);
  if (!question.socket_) throw Error(kind::kDnsResolver, dns::kTimedOutMessage);
  return impl_->ReceiveOverUdp(question);
}

}  // namespace platform
