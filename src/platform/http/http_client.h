/// A small HTTP/1.1 client: one request at a time, a kept connection, cookies
/// and Basic credentials. https goes over TLS, set up on the first https URL.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/limits.h"
#include "platform/net/net_address.h"
#include "platform/http/url.h"
#include "platform/response_buffer.h"

namespace platform {

struct HttpTimeouts {
  std::chrono::milliseconds connect = limits::kHttpConnectTimeout;
  std::chrono::milliseconds io = limits::kHttpIoTimeout;
  std::chrono::milliseconds exchange = limits::kHttpExchangeTimeout;
  // The whole of a body that is only dropped or shown, within the exchange.
  std::chrono::milliseconds unneeded_body = limits::kHttpUnneededBodyTimeout;
};

/// The most body octets one answer may bring, and the name of that answer in
/// the error raised beyond it ("public-address answer"). A body that is dropped
/// or only shown is read up to it, not beyond.
struct BodyBound {
  size_t max_octets;
  const char* answer_name;
};

/// The User-Agent header of every request that this process sends from now
/// on, by every client; empty: the built-in one. The caller passes printable
/// ASCII only.
void SetUserAgent(std::string user_agent);

/// The URL in `text`, or the error that HttpClient::Get raises for it before
/// it sends anything (EIdUnknownProtocol or EIdHostRequired); the message
/// never holds the URL.
Url ParseUrlOrRaise(const std::string& text);

/// A request beyond the plain GET: its method, extra header lines and body.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  /// "Name: value" lines, sent after the client's own; a line whose name is
  /// Accept or User-Agent stands in for the client's own one. The caller
  /// makes sure that none holds a control character.
  std::vector<std::string> headers;
  std::string body;  // sent with a Content-Length unless the method is GET without a body
  bool basic_auth = true;  // the credentials of SetCredentials go with it, when set
  /// Octets that the trace shows as "***" wherever they stand in a line of
  /// the request, and what the trace shows of the body ("" shows none).
  std::vector<std::string> secrets;
  std::string body_for_trace;
};

/// The head of an answer that HttpClient::Send delivered.
struct HttpReply {
  int status_code = 0;
  std::string status_line;
  std::optional<std::string> retry_after;  // the first Retry-After header's value
};

class HttpClient {
 public:
  /// A URL's host is resolved to addresses of `family` only (so dotted
  /// decimal is not found by an IPv6 client); an IPv6 literal in brackets
  /// connects over IPv6 in either. An IPv6 client connects from a stable
  /// source address where the system has one (SourceAddress::kStable).
  explicit HttpClient(HttpTimeouts timeouts = {}, AddressFamily family = AddressFamily::kIPv4);
  ~HttpClient();  // closes any open connection; never fails
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// The next requests carry exactly these Basic credentials.
  void SetCredentials(std::string user_name, std::string password);

  /// The values filled into the next requests' URLs (a host name, an
  /// address), which the trace shows where it masks the URL's literal parts
  /// (RequestTargetForDisplay).
  void SetShownValues(std::vector<std::string> values);

  /// One exchange for `url`. The status decides first: a status other than
  /// 200 to 299 (and 401 when the credentials allow its body to be delivered)
  /// raises EIdHTTPProtocolException with the status line, however its body
  /// ends. On success the delivered body is written into `body` from its
  /// position onwards and the final status code is returned. A body of 200 to
  /// 299 must be whole: one over `bound` raises EIdHTTPResponseTooLarge, one
  /// cut short, unconfirmed or badly framed raises EIdHTTPIncompleteBody or
  /// EIdHTTPFramingError, and nothing of it is delivered. A 401 body is
  /// delivered as far as it arrived, at most `bound` octets, and such a body
  /// (also one that is dropped) is read for at most `unneeded_body`: then the
  /// connection is closed and the status decides. A body that is not read to
  /// its end closes the connection. Every failure raises an
  /// Error; its message never holds the URL.
  int Get(const std::string& url, ResponseBuffer& body, const BodyBound& bound);

  /// One exchange for `request`, like Get but with the request's own method,
  /// headers and body, and with every final status delivered: the body of a
  /// status outside 200 to 299 is delivered as far as it arrived (at most
  /// `bound`), and no status raises. Transport and framing failures raise as
  /// in Get. Only a GET or a PUT is sent again on a fresh connection when a
  /// kept one turns out to be closed; any other request raises
  /// EIdConnClosedGracefully instead, so a POST is never sent twice.
  HttpReply Send(const HttpRequest& request, ResponseBuffer& body, const BodyBound& bound);

  /// No connection, name lookup or exchange of this client outlasts
  /// `deadline`, whatever the time-outs allow.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);

  /// The trace of every request shows its target as "/***": for URLs whose
  /// path itself is a secret (a check's id).
  void HideRequestTarget();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
