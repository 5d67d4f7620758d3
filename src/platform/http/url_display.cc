#include "platform/http/url_display.h"

#include <array>

#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr std::string_view kMask = "***";

bool LooksLikeSecret(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kSecretWords = {"token", "pass",   "pwd",
                                                                   "secret", "key", "auth"};
  const std::string lowered = AsciiLower(name);
  for (std::string_view word : kSecretWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string MaskSecretQueryValues(std::string_view query) {
  std::string out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view parameter = query.substr(start, end - start);
    const size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && LooksLikeSecret(parameter.substr(0, equals))) {
      out += parameter.substr(0, equals + 1);
      out += kMask;
    } else {
      out += parameter;
    }
    if (end == query.size()) break;
    out += '&';
    start = end + 1;
  }
  return out;
}

std::string RequestTargetForDisplay(const Url& url) {
  if (!url.has_query) return url.RequestTarget();
  Url masked = url;
  masked.query = MaskSecretQueryValues(url.query);
  return masked.RequestTarget();
}

std::string UrlForDisplay(const Url& url) {
  std::string host = url.host_is_ipv6_literal ? "[" + url.host + "]" : url.host;
  if (url.has_port) host += ":" + std::to_string(url.port);
  return url.scheme + "://" + host + RequestTargetForDisplay(url);
}

}  // namespace platform
