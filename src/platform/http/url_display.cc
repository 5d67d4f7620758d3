#include "platform/http/url_display.h"

#include <array>

#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr size_t kMaxReadableSegment = 12;

bool LooksLikeSecret(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kSecretWords = {"token", "pass",   "pwd",
                                                                   "secret", "key", "auth"};
  const std::string lowered = AsciiLower(name);
  for (std::string_view word : kSecretWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `part` with every occurrence of the shown values, as the template filled
// them in, taken out: what is left is the template's literal text.
std::string LiteralRest(std::string_view part, std::span<const std::string> shown) {
  std::string rest(part);
  for (const std::string& value : shown) {
    if (value.empty()) continue;
    const std::string encoded = PercentEncode(value, PercentEncodeKeep::kUnreserved);
    for (size_t found = rest.find(encoded); found != std::string::npos;
         found = rest.find(encoded, found)) {
      rest.erase(found, encoded.size());
    }
  }
  return rest;
}

bool HasNoLetterOrDigit(std::string_view text) {
  for (char c : text) {
    if (IsAsciiLetterOrDigit(c)) return false;
  }
  return true;
}

// "nic", "update.php", "v3": a word of an API's path, not a token.
bool IsShortWord(std::string_view text) {
  if (text.size() > kMaxReadableSegment) return false;
  int digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (!((c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_')) {
      return false;
    }
  }
  return digits <= 1;
}

// `text` with each part between `separator`s replaced by what `mask` makes
// of it; the separators stay.
template <typename Mask>
std::string MaskedParts(std::string_view text, char separator, Mask mask) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    out += mask(text.substr(start, end - start));
    if (end == text.size()) break;
    out += separator;
    start = end + 1;
  }
  return out;
}

std::string MaskedPath(std::string_view path, std::span<const std::string> shown) {
  return MaskedParts(path, '/', [shown](std::string_view segment) {
    const std::string rest = LiteralRest(segment, shown);
    return HasNoLetterOrDigit(rest) || IsShortWord(rest) ? std::string(segment)
                                                         : std::string(kSecretMask);
  });
}

}  // namespace

std::string MaskSecretQueryValues(std::string_view query, std::span<const std::string> shown) {
  return MaskedParts(query, '&', [shown](std::string_view parameter) {
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) {
      const bool readable = parameter.empty() || LiteralRest(parameter, shown).empty();
      return readable ? std::string(parameter) : std::string(kSecretMask);
    }
    const std::string_view value = parameter.substr(equals + 1);
    const bool readable = !LooksLikeSecret(parameter.substr(0, equals)) &&
                          HasNoLetterOrDigit(LiteralRest(value, shown));
    return std::string(parameter.substr(0, equals + 1)) +
           (readable ? std::string(value) : std::string(kSecretMask));
  });
}

std::string RequestTargetForDisplay(const Url& url, std::span<const std::string> shown) {
  Url masked = url;
  masked.path = MaskedPath(url.path, shown);
  if (url.has_query) masked.query = MaskSecretQueryValues(url.query, shown);
  return masked.RequestTarget();
}

std::string UrlForDisplay(const Url& url, std::span<const std::string> shown) {
  std::string host = url.host_is_ipv6_literal ? "[" + url.host + "]" : url.host;
  if (url.has_port) host += ":" + std::to_string(url.port);
  return url.scheme + "://" + host + RequestTargetForDisplay(url, shown);
}

}  // namespace platform
