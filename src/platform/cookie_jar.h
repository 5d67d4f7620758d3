/// The cookies of one HTTP client, stored from Set-Cookie and sent back on
/// matching requests, as RFC 6265 gives it for a user agent.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.h"

namespace platform {

class CookieJar {
 public:
  using Clock = std::chrono::system_clock;

  /// Stores the cookie of one Set-Cookie header value received for `url`
  /// at time `now`. A value that cannot be a cookie is ignored.
  void Store(std::string_view set_cookie_value, const Url& url, Clock::time_point now);

  /// The Cookie header value for a request to `url` ("a=1; b=2"), or "" when
  /// no stored cookie matches. Order: longer paths first, then older cookies.
  std::string HeaderFor(const Url& url, Clock::time_point now) const;

  size_t size() const { return cookies_.size(); }

 private:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower-case, without a leading dot
    std::string path;
    bool host_only = true;
    bool secure = false;
    bool persistent = false;
    Clock::time_point expiry{};
    Clock::time_point creation{};
    uint64_t creation_order = 0;
  };
  std::vector<Cookie> cookies_;
  uint64_t next_order_ = 0;
};

}  // namespace platform
