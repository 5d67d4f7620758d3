#include "platform/text_encoding.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace platform {

namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

void AppendUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `pos`. On success returns its length and sets
// `code_point`; on an invalid sequence returns 0 and sets `invalid_length` to
// the length of the maximal subpart (at least 1) that is to be replaced by one
// U+FFFD (Unicode, chapter 3, "U+FFFD Substitution of Maximal Subparts").
size_t DecodeOne(std::string_view text, size_t pos, char32_t* code_point,
                 size_t* invalid_length) {
  const auto lead = static_cast<uint8_t>(text[pos]);
  *invalid_length = 1;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  size_t length;
  char32_t value;
  uint8_t low = 0x80;   // allowed range of the second octet
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;    // no overlong forms
    if (lead == 0xED) high = 0x9F;   // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;    // no overlong forms
    if (lead == 0xF4) high = 0x8F;   // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return 0;
    const auto next = static_cast<uint8_t>(text[pos + i]);
    const uint8_t min = (i == 1) ? low : 0x80;
    const uint8_t max = (i == 1) ? high : 0xBF;
    if (next < min || next > max) return 0;
    value = (value << 6) | (next & 0x3F);
    *invalid_length = i + 1;
  }
  *code_point = value;
  return length;
}

// Windows-1252 octets 0x80 to 0x9F; 0 marks the five undefined ones.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::string DecodeUtf8Lossy(std::string_view octets) {
  std::string out;
  out.reserve(octets.size());
  size_t pos = 0;
  while (pos < octets.size()) {
    char32_t code_point;
    size_t invalid_length;
    size_t length = DecodeOne(octets, pos, &code_point, &invalid_length);
    if (length == 0) {
      out += kReplacementCharacter;
      pos += invalid_length;
    } else {
      out.append(octets.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view octets) {
  std::string out;
  out.reserve(octets.size());
  for (char c : octets) {
    const auto octet = static_cast<uint8_t>(c);
    char32_t code_point = octet;
    if (octet >= 0x80 && octet <= 0x9F && kWindows1252High[octet - 0x80] != 0) {
      code_point = kWindows1252High[octet - 0x80];
    }
    AppendUtf8(code_point, out);
  }
  return out;
}

std::string Utf8ToLatin1Lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t code_point;
    size_t invalid_length;
    size_t length = DecodeOne(text, pos, &code_point, &invalid_length);
    if (length == 0) {
      out += '?';
      pos += invalid_length;
      continue;
    }
    out += code_point <= 0xFF ? static_cast<char>(code_point) : '?';
    pos += length;
  }
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

void TakeUserCaseMapping() {
  static const bool taken = [] {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current != nullptr && std::strcmp(current, "C") == 0) std::setlocale(LC_CTYPE, "");
    return true;
  }();
  (void)taken;
}

}  // namespace

std::string LowerCaseForLocale(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t code_point;
    size_t invalid_length;
    size_t length = DecodeOne(text, pos, &code_point, &invalid_length);
    if (length == 0) {
      out.append(text.substr(pos, invalid_length));  // left as it is
      pos += invalid_length;
      continue;
    }
    if (code_point >= 'A' && code_point <= 'Z') {
      code_point += 'a' - 'A';
    } else if (code_point >= 0x80 && code_point <= static_cast<char32_t>(WCHAR_MAX)) {
      TakeUserCaseMapping();
      const auto lowered = static_cast<char32_t>(std::towlower(static_cast<wint_t>(code_point)));
      const bool valid = lowered < 0x110000 && (lowered < 0xD800 || lowered > 0xDFFF);
      if (valid) code_point = lowered;
    }
    AppendUtf8(code_point, out);
    pos += length;
  }
  return out;
}

std::string HexOf(std::string_view octets) {
  // Sized once and filled in place: a fingerprint per host is made this way.
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex(octets.size() * 2, '\0');
  for (size_t i = 0; i < octets.size(); ++i) {
    const auto octet = static_cast<unsigned char>(octets[i]);
    hex[2 * i] = kDigits[octet >> 4];
    hex[2 * i + 1] = kDigits[octet & 0x0f];
  }
  return hex;
}

}  // namespace platform
