/// A small HTTP/1.1 client: one GET at a time, a kept connection, cookies and
/// Basic credentials. https goes over TLS, set up on the first https URL.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
