/// Conversions between octets and the program's text, which is UTF-8 held in
/// std::string. All functions are pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// Decodes octets as UTF-8; every maximal invalid subsequence becomes U+FFFD
/// (the Unicode "substitution of maximal subparts"). The result is valid UTF-8.
std::string DecodeUtf8Lossy(std::string_view octets);

/// Converts Windows-1252 octets to UTF-8. The five octets that the code page
/// leaves undefined map to the C1 control of the same number.
std::string Windows1252ToUtf8(std::string_view octets);

/// Converts UTF-8 text to ISO-8859-1 octets, one per character; a character
/// outside ISO-8859-1 (and an invalid sequence) becomes "?".
std::string Utf8ToLatin1Lossy(std::string_view text);

/// Lower-cases UTF-8 text: the ASCII letters always, other characters by the C
/// library's case mapping of the current LC_CTYPE locale. Invalid sequences
/// stay as they are. At the first character beyond ASCII, a process still in
/// the "C" locale takes the user's LC_CTYPE from the environment (once): most
/// runs lower none, and loading a locale costs a run some files and up to half
/// a MiB of memory.
std::string LowerCaseForLocale(std::string_view text);

/// Lower-cases the ASCII letters A to Z, leaving every other octet unchanged.
std::string AsciiLower(std::string_view text);

/// True when the two texts are equal with the ASCII letters compared without case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

/// The value of the hexadecimal digit `c` (either letter case), or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// True when every octet of `text` is a digit or a lower-case letter a to f
/// (true for "": the caller checks the length).
inline bool IsLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

/// Which letters AppendHexOctet writes for the digits 10 to 15.
enum class HexLetters { kLower, kUpper };

/// Appends the two hexadecimal digits of `octet` to `out` ("0a", or "0A").
inline void AppendHexOctet(std::string& out, unsigned char octet,
                           HexLetters letters = HexLetters::kLower) {
  const char* digits = letters == HexLetters::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  out += digits[octet >> 4];
  out += digits[octet & 0x0f];
}

/// `octets` as hexadecimal digits, two per octet, lower case ("" for none).
std::string HexOf(std::string_view octets);

/// `value` in decimal, with zeros before it up to `width` digits ("07" for
/// 7 and 2); a longer number stays whole.
inline std::string ZeroPadded(long long value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

/// True for the blanks of the line formats the program reads: space and tab.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// `text` without the blanks (space and horizontal tab) at either end; every
/// other octet, CR, LF and NUL among them, stays.
std::string_view TrimBlanks(std::string_view text);

}  // namespace platform
