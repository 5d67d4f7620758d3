// Fuzz target: the text conversions, above all the lossy UTF-8 decoder.
//
// The input is any octets. Properties: the decoded text is valid UTF-8 (no
// overlong form, no surrogate, nothing above U+10FFFF), decoding it again
// changes nothing, valid input comes back unchanged, and the other
// conversions keep their promises on it (one ISO-8859-1 octet per character,
// Windows-1252 always gives valid UTF-8, ASCII lower-casing keeps the length, lower-casing valid text keeps it
// valid).
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/text_encoding.h"

namespace {

// Strict UTF-8 (RFC 3629). Returns the number of characters, or -1.
long CountValidCharacters(std::string_view text) {
  long characters = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                                : lead >= 0xE0 && lead <= 0xEF   ? 3
                                : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                 : 0;
    if (length == 0 || i + length > text.size()) return -1;
    uint32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return -1;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || code_point > 0x10FFFF) return -1;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return -1;
    ++characters;
    i += length;
  }
  return characters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The program runs in the user's locale; a UTF-8 one maps beyond ASCII.
  static const bool kLocaleSet = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  (void)kLocaleSet;
  std::string_view octets(reinterpret_cast<const char*>(data), size);

  std::string decoded = platform::DecodeUtf8Lossy(octets);
  long characters = CountValidCharacters(decoded);
  FUZZ_CHECK(characters >= 0);
  FUZZ_CHECK(platform::DecodeUtf8Lossy(decoded) == decoded);
  if (CountValidCharacters(octets) >= 0) FUZZ_CHECK(decoded == octets);
  // Each input octet yields at most one character, of at most three octets.
  FUZZ_CHECK(decoded.size() <= 3 * size);

  std::string latin1 = platform::Utf8ToLatin1Lossy(decoded);
  FUZZ_CHECK(latin1.size() == static_cast<size_t>(characters));

  std::string from_1252 = platform::Windows1252ToUtf8(octets);
  FUZZ_CHECK(CountValidCharacters(from_1252) == static_cast<long>(size));

  FUZZ_CHECK(platform::AsciiLower(octets).size() == size);
  FUZZ_CHECK(platform::EqualsIgnoringAsciiCase(platform::AsciiLower(octets), octets));
  FUZZ_CHECK(CountValidCharacters(platform::LowerCaseForLocale(decoded)) >= 0);
  platform::LowerCaseForLocale(octets);
  return 0;
}
