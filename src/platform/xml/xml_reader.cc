#include "platform/xml/xml_reader.h"

#include <cstdint>

namespace platform {

namespace {

// Longest element or attribute name taken; the answers' names are short.
constexpr size_t kMaxNameLength = 256;
// Most digits of a character reference ("&#x10FFFF;" has six).
constexpr size_t kMaxReferenceDigits = 8;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameOctet(char c) {
  return !IsSpace(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' &&
         c != '\'' && c != '&' && c != '?' && c != '!';
}

bool IsAllowedCodePoint(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == name.size()) return name;
  return name.substr(colon + 1);
}

// The reader over the document. Every step checks what is left first, so no
// read goes past the end; the first failure is kept in error_ and ends the
// read.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  std::optional<XmlElement> Document() {
    if (rest_.starts_with("\xEF\xBB\xBF")) rest_.remove_prefix(3);
    if (!Misc()) return std::nullopt;
    if (!rest_.starts_with("<")) return Fail("no root element");
    XmlElement root;
    if (!Element(root, 1)) return std::nullopt;
    if (!Misc()) return std::nullopt;
    if (!rest_.empty()) return Fail("text after the root element");
    return root;
  }

  const std::string& error() const { return error_; }

 private:
  std::nullopt_t Fail(const char* reason) {
    if (error_.empty()) error_ = reason;
    return std::nullopt;
  }
  bool FailBool(const char* reason) {
    Fail(reason);
    return false;
  }

  void SkipSpace() {
    while (!rest_.empty() && IsSpace(rest_.front())) rest_.remove_prefix(1);
  }

  // Skips up to and including `end`; false when it never comes.
  bool SkipPast(std::string_view end, const char* reason) {
    const size_t found = rest_.find(end);
    if (found == std::string_view::npos) return FailBool(reason);
    rest_.remove_prefix(found + end.size());
    return true;
  }

  // Blanks, comments and processing instructions outside the root element.
  bool Misc() {
    while (true) {
      SkipSpace();
      if (rest_.starts_with("<!--")) {
        if (!SkipPast("-->", "unterminated comment")) return false;
      } else if (rest_.starts_with("<?")) {
        if (!SkipPast("?>", "unterminated processing instruction")) return false;
      } else if (rest_.starts_with("<!")) {
        return FailBool("document type declarations are not read");
      } else {
        return true;
      }
    }
  }

  bool Name(std::string& name) {
    size_t length = 0;
    while (length < rest_.size() && IsNameOctet(rest_[length])) ++length;
    if (length == 0) return FailBool("name expected");
    if (length > kMaxNameLength) return FailBool("name too long");
    name.assign(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return true;
  }

  // "&...;" at the front of rest_, appended to `out` as UTF-8.
  bool Reference(std::string& out) {
    const size_t semicolon = rest_.substr(0, kMaxReferenceDigits + 4).find(';');
    if (semicolon == std::string_view::npos) {
      return FailBool("unterminated reference");
    }
    const std::string_view body = rest_.substr(1, semicolon - 1);
    rest_.remove_prefix(semicolon + 1);
    if (body == "lt") return out += '<', true;
    if (body == "gt") return out += '>', true;
    if (body == "amp") return out += '&', true;
    if (body == "quot") return out += '"', true;
    if (body == "apos") return out += '\'', true;
    if (body.size() < 2 || body.front() != '#') return FailBool("unknown entity reference");
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return FailBool("bad character reference");
    uint32_t code = 0;
    for (char c : digits) {
      int value = -1;
      if (c >= '0' && c <= '9') value = c - '0';
      else if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
      if (value < 0) return FailBool("bad character reference");
      code = code * (hex ? 16 : 10) + static_cast<uint32_t>(value);
      if (code > 0x10FFFF) return FailBool("bad character reference");
    }
    if (!IsAllowedCodePoint(code)) return FailBool("bad character reference");
    AppendUtf8(out, code);
    return true;
  }

  // Attributes up to ">" or "/>" (not taken); their values are checked and dropped.
  bool Attributes() {
    while (true) {
      const bool had_space = !rest_.empty() && IsSpace(rest_.front());
      SkipSpace();
      if (rest_.empty()) return FailBool("unterminated start tag");
      if (rest_.front() == '>' || rest_.starts_with("/>")) return true;
      if (!had_space) return FailBool("blank expected before an attribute");
      std::string name;
      if (!Name(name)) return false;
      SkipSpace();
      if (!rest_.starts_with("=")) return FailBool("\"=\" expected after an attribute name");
      rest_.remove_prefix(1);
      SkipSpace();
      if (rest_.empty() || (rest_.front() != '"' && rest_.front() != '\'')) {
        return FailBool("quoted attribute value expected");
      }
      const char quote = rest_.front();
      rest_.remove_prefix(1);
      std::string value;
      while (true) {
        if (rest_.empty()) return FailBool("unterminated attribute value");
        const char c = rest_.front();
        if (c == quote) break;
        if (c == '<') return FailBool("\"<\" in an attribute value");
        if (c == '&') {
          if (!Reference(value)) return false;
        } else {
          rest_.remove_prefix(1);
        }
      }
      rest_.remove_prefix(1);
    }
  }

  // The element at the front of rest_ ("<" is there), at nesting `depth`.
  bool Element(XmlElement& element, size_t depth) {
    if (depth > kXmlMaxDepth) return FailBool("element nested too deeply");
    if (++elements_ > kXmlMaxElements) return FailBool("too many elements");
    rest_.remove_prefix(1);
    std::string qualified;
    if (!Name(qualified)) return false;
    element.name = LocalName(qualified);
    if (!Attributes()) return false;
    if (rest_.starts_with("/>")) {
      rest_.remove_prefix(2);
      return true;
    }
    rest_.remove_prefix(1);  // ">"
    return Content(element, qualified, depth);
  }

  bool Content(XmlElement& element, const std::string& qualified, size_t depth) {
    while (true) {
      const size_t stop = rest_.find_first_of("<&");
      if (stop == std::string_view::npos) return FailBool("unterminated element");
      element.text += rest_.substr(0, stop);
      rest_.remove_prefix(stop);
      if (rest_.front() == '&') {
        if (!Reference(element.text)) return false;
      } else if (rest_.starts_with("</")) {
        rest_.remove_prefix(2);
        std::string closing;
        if (!Name(closing)) return false;
        if (closing != qualified) return FailBool("end tag does not match its start tag");
        SkipSpace();
        if (!rest_.starts_with(">")) return FailBool("unterminated end tag");
        rest_.remove_prefix(1);
        return true;
      } else if (rest_.starts_with("<![CDATA[")) {
        rest_.remove_prefix(9);
        const size_t end = rest_.find("]]>");
        if (end == std::string_view::npos) return FailBool("unterminated CDATA section");
        element.text += rest_.substr(0, end);
        rest_.remove_prefix(end + 3);
      } else if (rest_.starts_with("<!--")) {
        if (!SkipPast("-->", "unterminated comment")) return false;
      } else if (rest_.starts_with("<?")) {
        if (!SkipPast("?>", "unterminated processing instruction")) return false;
      } else if (rest_.starts_with("<!")) {
        return FailBool("declaration inside an element");
      } else {
        element.children.emplace_back();
        if (!Element(element.children.back(), depth + 1)) return false;
      }
    }
  }

  std::string_view rest_;
  size_t elements_ = 0;
  std::string error_;
};

void Write(std::string& out, const XmlElement& element) {
  out += "<" + element.name + ">";
  out += XmlEscaped(element.text);
  for (const XmlElement& child : element.children) Write(out, child);
  out += "</" + element.name + ">";
}

}  // namespace

const XmlElement* XmlElement::Child(std::string_view child_name) const {
  for (const XmlElement& child : children) {
    if (child.name == child_name) return &child;
  }
  return nullptr;
}

std::string XmlElement::ChildText(std::string_view child_name) const {
  const XmlElement* child = Child(child_name);
  if (!child) return "";
  std::string_view text = child->text;
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::vector<const XmlElement*> XmlElement::ChildrenNamed(std::string_view child_name) const {
  std::vector<const XmlElement*> found;
  for (const XmlElement& child : children) {
    if (child.name == child_name) found.push_back(&child);
  }
  return found;
}

std::optional<XmlElement> ReadXml(std::string_view document, std::string* error) {
  if (document.size() > kXmlMaxDocumentBytes) {
    if (error) *error = "document too large";
    return std::nullopt;
  }
  Reader reader(document);
  std::optional<XmlElement> root = reader.Document();
  if (error) *error = root ? "" : reader.error();
  return root;
}

std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string WriteXml(const XmlElement& element) {
  std::string out;
  Write(out, element);
  return out;
}

}  // namespace platform
