/// The filling of a profile's templates (its URL, headers and body) with a
/// host's values, each escaped for the place it goes.
#pragma once

#include <string>
#include <string_view>

namespace u_tools::providers {

/// What the placeholders stand for ("%HOST%" is host, and so on). %IP4%
/// holds the IPv4 address alone, "" when the run does not manage IPv4.
struct TemplateValues {
  std::string host;
  std::string ip;
  std::string ip4;
  std::string ip6;
  std::string user;
  std::string pass;
  std::string zone;
  std::string name;
  std::string type;
  std::string addr;
};

enum class Escaping {
  kUrl,   // percent-encoded: every octet but ASCII letters, digits, "-", ".", "_", "~"
  kJson,  // as the content of a JSON string
  kForm,  // as form data (application/x-www-form-urlencoded): a blank as "+"
  kNone,  // as it is (a header line, or a body of another type)
};

/// `text` with every placeholder (%HOST%, %IP%, %IP4%, %IP6%, %USER%,
/// %PASS%, %ZONE%, %NAME%, %TYPE%, %ADDR%, found without regard to case)
/// replaced by its value, escaped as `escaping` says. With `mask_secrets`
/// %USER% and %PASS% give "***" unescaped, for showing.
std::string FillTemplate(std::string_view text, const TemplateValues& values, Escaping escaping,
                         bool mask_secrets = false);

/// A URL template filled as above, except that a query parameter whose value
/// is exactly one placeholder with an empty value ("&ipv6=%IP6%" in a run
/// without IPv6) is left out, so the provider keeps what it has.
std::string FillProfileUrl(std::string_view url_template, const TemplateValues& values,
                           bool mask_secrets = false);

/// True when `text` holds `placeholder` (letters in any case).
bool UsesPlaceholder(std::string_view text, std::string_view placeholder);

/// `value` escaped as `escaping` says.
std::string Escape(std::string_view value, Escaping escaping);

}  // namespace u_tools::providers
