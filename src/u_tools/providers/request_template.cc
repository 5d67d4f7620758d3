#include "u_tools/providers/request_template.h"

#include <array>

#include "platform/http/url.h"
#include "platform/text_encoding.h"

namespace u_tools::providers {

namespace {

struct Placeholder {
  std::string_view text;
  std::string TemplateValues::*value;
  bool secret;
};

constexpr std::array<Placeholder, 10> kPlaceholders = {{
    {"%HOST%", &TemplateValues::host, false}, {"%IP%", &TemplateValues::ip, false},
    {"%IP4%", &TemplateValues::ip4, false},   {"%IP6%", &TemplateValues::ip6, false},
    {"%USER%", &TemplateValues::user, true},  {"%PASS%", &TemplateValues::pass, true},
    {"%ZONE%", &TemplateValues::zone, false}, {"%NAME%", &TemplateValues::name, false},
    {"%TYPE%", &TemplateValues::type, false}, {"%ADDR%", &TemplateValues::addr, false},
}};

// The placeholder that starts at `at` in `text`, or nullptr.
const Placeholder* PlaceholderAt(std::string_view text, size_t at) {
  for (const Placeholder& placeholder : kPlaceholders) {
    if (platform::EqualsIgnoringAsciiCase(text.substr(at, placeholder.text.size()),
                                          placeholder.text)) {
      return &placeholder;
    }
  }
  return nullptr;
}

std::string JsonEscaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    const auto octet = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (octet < 0x20 || octet == 0x7f) {
      out += "\\u00";
      platform::AppendHexOctet(out, octet);
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormEscaped(std::string_view value) {
  std::string out;
  size_t start = 0;
  while (start <= value.size()) {
    const size_t blank = value.find(' ', start);
    const size_t end = blank == std::string_view::npos ? value.size() : blank;
    out += platform::PercentEncode(value.substr(start, end - start),
                                   platform::PercentEncodeKeep::kUnreserved);
    if (blank == std::string_view::npos) break;
    out += '+';
    start = blank + 1;
  }
  return out;
}

}  // namespace

std::string Escape(std::string_view value, Escaping escaping) {
  switch (escaping) {
    case Escaping::kUrl:
      return platform::PercentEncode(value, platform::PercentEncodeKeep::kUnreserved);
    case Escaping::kJson:
      return JsonEscaped(value);
    case Escaping::kForm:
      return FormEscaped(value);
    case Escaping::kNone:
      break;
  }
  return std::string(value);
}

std::string FillTemplate(std::string_view text, const TemplateValues& values, Escaping escaping,
                         bool mask_secrets) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const Placeholder* placeholder = text[at] == '%' ? PlaceholderAt(text, at) : nullptr;
    if (placeholder == nullptr) {
      out += text[at++];
      continue;
    }
    if (mask_secrets && placeholder->secret) {
      out += "***";
    } else {
      out += Escape(values.*(placeholder->value), escaping);
    }
    at += placeholder->text.size();
  }
  return out;
}

std::string FillProfileUrl(std::string_view url_template, const TemplateValues& values,
                           bool mask_secrets) {
  const size_t query = url_template.find('?');
  if (query == std::string_view::npos) {
    return FillTemplate(url_template, values, Escaping::kUrl, mask_secrets);
  }
  std::string kept(url_template.substr(0, query + 1));
  bool first = true;
  size_t start = query + 1;
  while (start <= url_template.size()) {
    size_t end = url_template.find('&', start);
    if (end == std::string_view::npos) end = url_template.size();
    const std::string_view parameter = url_template.substr(start, end - start);
    const size_t equals = parameter.find('=');
    bool drop = false;
    if (equals != std::string_view::npos) {
      const std::string_view value = parameter.substr(equals + 1);
      const Placeholder* placeholder = value.empty() ? nullptr : PlaceholderAt(value, 0);
      drop = placeholder != nullptr && placeholder->text.size() == value.size() &&
             (values.*(placeholder->value)).empty();
    }
    if (!drop) {
      if (!first) kept += '&';
      kept += parameter;
      first = false;
    }
    start = end + 1;
  }
  return FillTemplate(kept, values, Escaping::kUrl, mask_secrets);
}

bool UsesPlaceholder(std::string_view text, std::string_view placeholder) {
  return platform::AsciiLower(text).find(platform::AsciiLower(placeholder)) != std::string::npos;
}

}  // namespace u_tools::providers
