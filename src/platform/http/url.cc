#include "platform/http/url.h"

#include <utility>

#include "platform/net/net_address.h"
#include "platform/text_encoding.h"

namespace platform {
namespace {

constexpr uint16_t kHttpDefaultPort = 80;
constexpr uint16_t kHttpsDefaultPort = 443;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// RFC 3986 section 2.3.
bool IsUnreserved(char c) {
  return IsAsciiLetter(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// RFC 3986 section 3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool IsSchemeSyntax(std::string_view scheme) {
  if (scheme.empty() || !IsAsciiLetter(scheme[0])) return false;
  for (char c : scheme) {
    if (!IsAsciiLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// 0 when the scheme has no default port (it is then usable only with a port).
uint16_t DefaultPort(std::string_view lower_scheme) {
  if (lower_scheme == "http") return kHttpDefaultPort;
  if (lower_scheme == "https") return kHttpsDefaultPort;
  return 0;
}

// Decimal digits only, 0 to 65535. Long runs of digits stop counting once the
// value is out of range, so no input can overflow.
bool ParsePort(std::string_view text, uint16_t* port) {
  if (text.empty()) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

// A host that would break the Host header line: controls, blank and DEL.
bool HasLineBreakingOctet(std::string_view host) {
  for (char c : host) {
    unsigned char octet = static_cast<unsigned char>(c);
    if (octet <= 0x20 || octet == 0x7F) return true;
  }
  return false;
}

// The host and port text of an authority, split but not yet checked.
struct HostPort {
  std::string_view host;
  bool bracketed = false;
  bool bracket_closed = false;    // a "]" follows the literal
  bool junk_after_bracket = false;  // something other than ":" follows the "]"
  bool has_colon = false;
  std::string_view port;
};

HostPort SplitHostPort(std::string_view host_port) {
  HostPort split;
  size_t colon = std::string_view::npos;
  if (!host_port.empty() && host_port[0] == '[') {
    split.bracketed = true;
    size_t close = host_port.find(']');
    if (close == std::string_view::npos) {
      split.host = host_port.substr(1);
      return split;
    }
    split.bracket_closed = true;
    split.host = host_port.substr(1, close - 1);
    if (close + 1 < host_port.size()) {
      if (host_port[close + 1] == ':') {
        colon = close + 1;
      } else {
        split.junk_after_bracket = true;
      }
    }
  } else {
    colon = host_port.find(':');
    split.host = host_port.substr(0, colon);
  }
  if (colon != std::string_view::npos) {
    split.has_colon = true;
    split.port = host_port.substr(colon + 1);
  }
  return split;
}

// Checks run in this order: the scheme ("://" and its syntax), then whether a
// scheme other than http and https names a port, then the host and the port.
// A malformed bracket literal or port counts as a missing host: the authority
// names nothing that can be connected to.
UrlError ParseInto(std::string_view text, Url* url) {
  size_t separator = text.find("://");
  if (separator == std::string_view::npos) return UrlError::kUnknownProtocol;
  std::string_view scheme = text.substr(0, separator);
  if (!IsSchemeSyntax(scheme)) return UrlError::kUnknownProtocol;
  url->scheme = AsciiLower(scheme);

  std::string_view rest = text.substr(separator + 3);
  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view after = authority_end == std::string_view::npos
                               ? std::string_view()
                               : rest.substr(authority_end);

  size_t at = authority.rfind('@');
  std::string_view host_port = authority;
  if (at != std::string_view::npos) {
    url->user_info = std::string(authority.substr(0, at));
    host_port = authority.substr(at + 1);
  }

  HostPort split = SplitHostPort(host_port);
  // ":" followed by nothing names no port: the scheme's default applies.
  bool names_port = split.has_colon && !split.port.empty();
  uint16_t default_port = DefaultPort(url->scheme);
  if (default_port == 0 && !names_port) return UrlError::kUnknownProtocol;

  if (split.bracketed) {
    if (!split.bracket_closed || split.junk_after_bracket || !ParseIPv6(split.host)) {
      return UrlError::kHostRequired;
    }
    url->host_is_ipv6_literal = true;
  }
  if (split.host.empty() || HasLineBreakingOctet(split.host)) return UrlError::kHostRequired;
  url->host = std::string(split.host);
  url->port = default_port;
  if (names_port) {
    if (!ParsePort(split.port, &url->port)) return UrlError::kHostRequired;
    url->has_port = true;
  }

  after = after.substr(0, after.find('#'));
  size_t question = after.find('?');
  url->path = std::string(after.substr(0, question));
  if (question != std::string_view::npos) {
    url->has_query = true;
    url->query = std::string(after.substr(question + 1));
  }
  return UrlError::kNone;
}

}  // namespace

UrlError ParseUrl(std::string_view text, Url* url) {
  Url parsed;
  UrlError error = ParseInto(text, &parsed);
  *url = error == UrlError::kNone ? std::move(parsed) : Url{};
  return error;
}

bool Url::port_is_default() const {
  // A scheme other than http and https has no default port, so a named port,
  // 0 included, is always named in the Host header.
  const uint16_t default_port = DefaultPort(scheme);
  return !has_port || (default_port != 0 && port == default_port);
}

std::string PercentEncode(std::string_view text, PercentEncodeKeep keep) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char octet = static_cast<unsigned char>(c);
    bool kept = keep == PercentEncodeKeep::kVisibleAscii ? octet > 0x20 && octet < 0x7F
                                                         : IsUnreserved(c);
    if (kept) {
      out += c;
    } else {
      out += '%';
      AppendHexOctet(out, octet, HexLetters::kUpper);
    }
  }
  return out;
}

std::string Url::RequestTarget() const {
  std::string raw = path.empty() ? std::string("/") : path;
  if (has_query) {
    raw += '?';
    raw += query;
  }
  return PercentEncode(raw, PercentEncodeKeep::kVisibleAscii);
}

std::string Url::HostHeader() const {
  std::string header;
  header.reserve(host.size() + 8);
  if (host_is_ipv6_literal) {
    header.append("[").append(host).append("]");
  } else {
    header.append(host);
  }
  if (!port_is_default()) header.append(":").append(std::to_string(port));
  return header;
}

}  // namespace platform
