// The HTTP client: builds each request from its own URL, keeps one connection
// for the next request to the same scheme, host and port, and applies the
// status table to the answer as soon as its head has arrived: the status
// decides how much of the body is needed, before the body's framing can fail.
#include "platform/http/http_client.h"

#include <algorithm>
#include <optional>

#include "platform/http/base64.h"
#include "platform/http/cookie_jar.h"
#include "platform/error.h"
#include "platform/http/http_response.h"
#include "platform/http/http_trace.h"
#include "platform/net/net_address.h"
#include "platform/net/tcp_stream.h"
#include "platform/text_encoding.h"
#include "platform/tls/tls.h"
#include "platform/trace.h"
#include "platform/http/url.h"

namespace platform {

namespace {

constexpr char kAccept[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

// Set once by the run before its first request (SetUserAgent).
std::string& ConfiguredUserAgent() {
  static std::string user_agent;
  return user_agent;
}

// The error for an answer that could not be read; `answer` holds what arrived.
Error ReadFailure(HttpReadError error, const HttpAnswer& answer, const BodyBound& bound) {
  const std::string received = std::to_string(answer.body.size());
  switch (error) {
    case HttpReadError::kConnectionClosed:
      return Error(kind::kConnClosedGracefully, "Die Verbindung wurde erfolgreich geschlossen.");
    case HttpReadError::kLineTooLong:
      return Error(kind::kMaxLineLength, "Max. Zeilenlänge überschritten.");
    case HttpReadError::kHeaderTooLarge:
      return Error(kind::kResponseTooLarge, "The header section of the answer exceeds " +
                                                std::to_string(limits::kHttpMaxHeaderBytes) +
                                                " octets.");
    case HttpReadError::kChunkFramingTooLarge:
      return Error(kind::kResponseTooLarge,
                   "The chunk-size and trailer lines of the answer exceed " +
                       std::to_string(limits::kHttpMaxChunkFramingBytes) + " octets.");
    case HttpReadError::kBodyTooLarge:
      return Error(kind::kResponseTooLarge, std::string("The body of the ") + bound.answer_name +
                                                " exceeds " + std::to_string(bound.max_octets) +
                                                " octets.");
    case HttpReadError::kBadContentLength:
      return Error(kind::kHttpFraming, "Invalid Content-Length in the answer.");
    case HttpReadError::kBadChunkedEncoding:
      return Error(kind::kHttpFraming, "Invalid chunked encoding in the answer.");
    case HttpReadError::kCountedBodyCutShort:
      return Error(kind::kHttpIncompleteBody, "The connection closed after " + received + " of " +
                                                  std::to_string(answer.announced_length) +
                                                  " body octets.");
    case HttpReadError::kChunkedBodyCutShort:
      return Error(kind::kHttpIncompleteBody, "The connection closed after " + received +
                                                  " body octets, before the last chunk.");
    case HttpReadError::kUnconfirmedEnd:
      break;
  }
  return Error(kind::kHttpIncompleteBody,
               "The TLS connection ended without close_notify, so the body may be cut short.");
}

// A 401 body is delivered instead of raised when the caller has given usable
// credentials: a user name, and a password that is not only blanks and control
// characters (C0 controls and the blank, DEL, and the C1 controls U+0080 to
// U+009F, which UTF-8 writes as C2 80 to C2 9F).
bool CredentialsAcceptA401(bool has_credentials, const std::string& user_name,
                           const std::string& password) {
  if (!has_credentials || user_name.empty()) return false;
  for (size_t i = 0; i < password.size(); ++i) {
    const auto octet = static_cast<unsigned char>(password[i]);
    if (octet <= 0x20 || octet == 0x7F) continue;
    if (octet == 0xC2 && i + 1 < password.size() &&
        static_cast<unsigned char>(password[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(password[i + 1]) >= 0x80) {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

// What the status table makes of an answer, and so of its body.
enum class Outcome {
  kDelivered,  // a success: the body is delivered and must have arrived whole
  kShown,      // a 401 read as an answer: its body is delivered as far as it arrived
  kRaised,     // a status error: the body is read as far as it arrives and dropped
};

BodyNeed BodyNeedOf(Outcome outcome) {
  return outcome == Outcome::kDelivered ? BodyNeed::kComplete : BodyNeed::kAsFarAsItArrives;
}

}  // namespace

Url ParseUrlOrRaise(const std::string& text) {
  Url url;
  switch (ParseUrl(text, &url)) {
    case UrlError::kNone:
      return url;
    case UrlError::kUnknownProtocol:
      throw Error(kind::kUnknownProtocol, "Unbekanntes Protokoll");
    case UrlError::kHostRequired:
      break;
  }
  throw Error(kind::kHostRequired, "A Host is required");
}

void SetUserAgent(std::string user_agent) { ConfiguredUserAgent() = std::move(user_agent); }

struct HttpClient::Impl {
  struct Connection {
    std::string scheme;
    std::string host;
    uint16_t port = 0;
    std::unique_ptr<ByteStream> stream;
    TcpStream* tcp = nullptr;  // beneath `stream`, owned by it
  };
  enum class Attempt { kDone, kStale };

  HttpTimeouts timeouts;
  AddressFamily family = AddressFamily::kIPv4;
  bool has_credentials = false;
  std::string user_name;
  std::string password;
  std::vector<std::string> shown_values;
  CookieJar cookies;
  std::unique_ptr<TlsContext> tls;  // made on the first https URL
  std::optional<Connection> connection;
  std::optional<TcpStream::Clock::time_point> deadline;  // SetDeadline
  bool hide_target = false;
  bool deliver_every_status = false;  // set for the length of one Send

  // The time-out `timeout` from now, cut at the deadline.
  TcpStream::Clock::time_point Until(std::chrono::milliseconds timeout) const {
    const auto end = TcpStream::Clock::now() + timeout;
    return deadline && *deadline < end ? *deadline : end;
  }
  Outcome OutcomeOf(const HttpAnswer& answer) const;
  std::string BuildRequest(const Url& url, const HttpRequest& request) const;
  void TraceSent(const Url& url, const std::string& octets, const HttpRequest& request) const;
  HttpAnswer Exchange(const Url& url, const HttpRequest& request, const BodyBound& bound,
                      bool may_send_again);
  void StoreCookies(const Url& url, const HttpAnswer& answer);
  int Deliver(const Url& url, const HttpAnswer& answer, ResponseBuffer& body);
  Attempt SendAndRead(const std::string& request, const BodyBound& bound, bool reused,
                      HttpAnswer* answer);
  bool UseOrOpenConnection(const Url& url);
  std::unique_ptr<ByteStream> Open(const Url& url, TcpStream** tcp_out);
};

// The status table. Redirects are not followed: a 3xx is a status error like
// any other.
Outcome HttpClient::Impl::OutcomeOf(const HttpAnswer& answer) const {
  if (answer.status_code >= 200 && answer.status_code <= 299) return Outcome::kDelivered;
  if (deliver_every_status) return Outcome::kShown;
  if (answer.status_code == 401 && CredentialsAcceptA401(has_credentials, user_name, password)) {
    return Outcome::kShown;
  }
  return Outcome::kRaised;
}

namespace {

// True when one of `headers` is named `name` (the text before its colon).
bool HasHeaderNamed(const std::vector<std::string>& headers, std::string_view name) {
  for (const std::string& line : headers) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos &&
        EqualsIgnoringAsciiCase(std::string_view(line).substr(0, colon), name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The request line, the client's own headers (Accept and User-Agent unless
// the request brings its own), the request's headers, the cookies, and the
// body with its Content-Length; a GET without a body has none.
std::string HttpClient::Impl::BuildRequest(const Url& url, const HttpRequest& request) const {
  std::string octets = request.method + " " + url.RequestTarget() + " HTTP/1.1\r\n";
  octets += "Host: " + url.HostHeader() + "\r\n";
  if (!HasHeaderNamed(request.headers, "Accept")) {
    octets += std::string("Accept: ") + kAccept + "\r\n";
  }
  const std::string& user_agent = ConfiguredUserAgent();
  if (!HasHeaderNamed(request.headers, "User-Agent")) {
    octets += "User-Agent: " + (user_agent.empty() ? std::string(kUserAgent) : user_agent) +
              "\r\n";
  }
  if (has_credentials && request.basic_auth) {
    std::string pair = Utf8ToLatin1Lossy(user_name) + ":" + Utf8ToLatin1Lossy(password);
    octets += "Authorization: Basic " + Base64Encode(pair) + "\r\n";
  }
  for (const std::string& line : request.headers) octets += line + "\r\n";
  std::string cookie = cookies.HeaderFor(url, CookieJar::Clock::now());
  // A stored value can never break the request apart into more lines.
  if (!cookie.empty() && cookie.find_first_of("\r\n") == std::string::npos) {
    octets += "Cookie: " + cookie + "\r\n";
  }
  if (request.method != "GET" || !request.body.empty()) {
    octets += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  octets += "\r\n";
  octets += request.body;
  return octets;
}

void HttpClient::Impl::TraceSent(const Url& url, const std::string& octets,
                                 const HttpRequest& request) const {
  if (!hide_target) {
    TraceRequest(url, octets, shown_values, request.secrets, request.body_for_trace);
    return;
  }
  Url hidden = url;
  hidden.path = "/***";
  hidden.query.clear();
  hidden.has_query = false;
  TraceRequest(hidden, octets, shown_values, request.secrets, request.body_for_trace);
}

std::unique_ptr<ByteStream> HttpClient::Impl::Open(const Url& url, TcpStream** tcp_out) {
  // Resolving the name counts against the connect time-out.
  const auto deadline = Until(timeouts.connect);
  std::optional<IpAddress> address;
  if (url.host_is_ipv6_literal) {
    address = ParseIPv6(url.host);
    if (!address) throw HostNotFoundError();
  } else {
    address = ResolveHost(url.host, family, deadline);
  }
  // An IPv6-only client fetches this machine's public address, which must be
  // its stable one, not a temporary one that changes every day.
  const SourceAddress source =
      family == AddressFamily::kIPv6 ? SourceAddress::kStable : SourceAddress::kSystemChoice;
  auto tcp = TcpStream::Connect(*address, url.port, deadline, timeouts.io, source);
  *tcp_out = tcp.get();
  if (TraceOn()) {
    Trace("connected to " + FormatIpAddress(*address) + " port " + std::to_string(url.port) +
          " (new connection)");
  }
  if (!url.is_https()) return tcp;
  if (!tls) tls = std::make_unique<TlsContext>();
  bool is_ip_literal = url.host_is_ipv6_literal || ParseDottedIPv4(url.host).has_value();
  return TlsStream::Connect(*tls, std::move(tcp), url.host, is_ip_literal, deadline);
}

// Returns true when the open connection is reused.
bool HttpClient::Impl::UseOrOpenConnection(const Url& url) {
  if (connection && connection->scheme == url.scheme && connection->port == url.port &&
      EqualsIgnoringAsciiCase(connection->host, url.host)) {
    if (TraceOn()) {
      Trace("reusing the connection to " + url.host + " port " + std::to_string(url.port));
    }
    return true;
  }
  connection.reset();
  TcpStream* tcp = nullptr;
  std::unique_ptr<ByteStream> stream = Open(url, &tcp);
  connection = Connection{url.scheme, url.host, url.port, std::move(stream), tcp};
  return false;
}

// One write of the request and one answer. A reused connection that the server
// closed while it was idle shows as a failed send, or as a close or a reset
// before the first octet of the answer: that is reported as kStale, since a
// GET may be sent again. Once an octet of the answer has arrived, the answer
// is this connection's, and every failure closes the connection and raises,
// except that a body the status does not need whole only ends early: the
// connection is closed and the answer stands.
HttpClient::Impl::Attempt HttpClient::Impl::SendAndRead(const std::string& request,
                                                        const BodyBound& bound, bool reused,
                                                        HttpAnswer* answer) {
  ByteStream& stream = *connection->stream;
  const TcpStream::Clock::time_point exchange_deadline = Until(timeouts.exchange);
  connection->tcp->SetExchangeDeadline(exchange_deadline);
  HttpResponseReader reader(stream, bound.max_octets);
  std::optional<HttpReadError> error;
  std::optional<BodyNeed> need;  // known once the head has arrived
  try {
    stream.Write(reinterpret_cast<const uint8_t*>(request.data()), request.size());
    error = reader.ReadHead(answer);
    if (!error) {
      need = BodyNeedOf(OutcomeOf(*answer));
      if (*need == BodyNeed::kAsFarAsItArrives) {
        connection->tcp->SetExchangeDeadline(
            std::min(exchange_deadline, TcpStream::Clock::now() + timeouts.unneeded_body));
      }
      error = reader.ReadBody(answer, *need);
    }
  } catch (const Error& failure) {
    connection.reset();
    if (reused && failure.kind() == kind::kSocketError && reader.octets_received() == 0) {
      return Attempt::kStale;
    }
    // A body the status does not need that stalls ends like one cut short.
    if (need == BodyNeed::kAsFarAsItArrives && failure.kind() == kind::kReadTimeout) {
      return Attempt::kDone;
    }
    throw;
  }
  if (!error) {
    if (!answer->KeepsConnection() || reader.has_unread_octets()) connection.reset();
    return Attempt::kDone;
  }
  connection.reset();
  if (reused && *error == HttpReadError::kConnectionClosed && reader.octets_received() == 0) {
    return Attempt::kStale;
  }
  if (need == BodyNeed::kAsFarAsItArrives) return Attempt::kDone;
  throw ReadFailure(*error, *answer, bound);
}

HttpAnswer HttpClient::Impl::Exchange(const Url& url, const HttpRequest& request,
                                      const BodyBound& bound, bool may_send_again) {
  const std::string octets = BuildRequest(url, request);
  bool reused = UseOrOpenConnection(url);
  TraceSent(url, octets, request);
  HttpAnswer answer;
  if (SendAndRead(octets, bound, reused, &answer) == Attempt::kDone) return answer;
  if (!may_send_again) {
    throw Error(kind::kConnClosedGracefully, "Die Verbindung wurde erfolgreich geschlossen.");
  }
  // Once, on a fresh connection; a failure there is raised as it is.
  Trace("the kept connection was closed before the answer; sending again");
  UseOrOpenConnection(url);
  TraceSent(url, octets, request);
  SendAndRead(octets, bound, false, &answer);
  return answer;
}

HttpClient::HttpClient(HttpTimeouts timeouts, AddressFamily family)
    : impl_(std::make_unique<Impl>()) {
  impl_->timeouts = timeouts;
  impl_->family = family;
}

HttpClient::~HttpClient() = default;

void HttpClient::SetShownValues(std::vector<std::string> values) {
  impl_->shown_values = std::move(values);
}

void HttpClient::SetCredentials(std::string user_name, std::string password) {
  impl_->has_credentials = true;
  impl_->user_name = std::move(user_name);
  impl_->password = std::move(password);
}

void HttpClient::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  impl_->deadline = deadline;
}

void HttpClient::HideRequestTarget() { impl_->hide_target = true; }

// Cookies count from every final answer, status errors included.
void HttpClient::Impl::StoreCookies(const Url& url, const HttpAnswer& answer) {
  auto now = CookieJar::Clock::now();
  for (std::string_view set_cookie : answer.Headers("Set-Cookie")) {
    cookies.Store(set_cookie, url, now);
  }
}

int HttpClient::Impl::Deliver(const Url& url, const HttpAnswer& answer, ResponseBuffer& body) {
  TraceAnswer(answer);
  StoreCookies(url, answer);
  if (OutcomeOf(answer) == Outcome::kRaised) {
    throw Error(kind::kHttpProtocol, answer.status_line);
  }
  body.Write(reinterpret_cast<const uint8_t*>(answer.body.data()), answer.body.size());
  return answer.status_code;
}

int HttpClient::Get(const std::string& url_text, ResponseBuffer& body, const BodyBound& bound) {
  Url url = ParseUrlOrRaise(url_text);
  HttpRequest request;
  request.url = url_text;
  return impl_->Deliver(url, impl_->Exchange(url, request, bound, true), body);
}

HttpReply HttpClient::Send(const HttpRequest& request, ResponseBuffer& body,
                           const BodyBound& bound) {
  Url url = ParseUrlOrRaise(request.url);
  // Only for this exchange, however it ends.
  struct Reset {
    Impl& impl;
    ~Reset() { impl.deliver_every_status = false; }
  } reset{*impl_};
  impl_->deliver_every_status = true;
  const bool may_send_again = request.method == "GET" || request.method == "PUT";
  HttpAnswer answer = impl_->Exchange(url, request, bound, may_send_again);
  // Every status is delivered while deliver_every_status is set: none raises.
  impl_->Deliver(url, answer, body);
  HttpReply reply;
  reply.status_code = answer.status_code;
  reply.status_line = answer.status_line;
  const std::vector<std::string_view> retry_after = answer.Headers("Retry-After");
  if (!retry_after.empty()) reply.retry_after = std::string(retry_after.front());
  return reply;
}

}  // namespace platform
