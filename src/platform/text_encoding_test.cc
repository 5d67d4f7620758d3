#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(DecodeUtf8Lossy, ReplacesMaximalInvalidSubparts) {
  struct Case {
    const char* name;
    std::string octets;
    std::string expected;
  } cases[] = {
      {"ascii", "good 1.2.3.4", "good 1.2.3.4"},
      {"valid letters kept", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"latin-1 letter", "M\xE4rz", "M\xEF\xBF\xBDrz"},
      {"truncated at end", "a\xE2\x82", "a\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"stray continuation", "\x80x", "\xEF\xBF\xBDx"},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeUtf8Lossy(c.octets), c.expected);
  }
}

TEST(Windows1252ToUtf8, MapsEveryOctet) {
  EXPECT_EQ(Windows1252ToUtf8("203.0.113.7\n"), "203.0.113.7\n");
  EXPECT_EQ(Windows1252ToUtf8("\xE4"), "\xC3\xA4");
  EXPECT_EQ(Windows1252ToUtf8("\x80\x9F"), "\xE2\x82\xAC\xC5\xB8");
  EXPECT_EQ(Windows1252ToUtf8("\x81"), "\xC2\x81");
}

TEST(Utf8ToLatin1Lossy, OneOctetPerCharacter) {
  EXPECT_EQ(Utf8ToLatin1Lossy("user"), "user");
  EXPECT_EQ(Utf8ToLatin1Lossy("J\xC3\xBCrgen"), "J\xFCrgen");
  EXPECT_EQ(Utf8ToLatin1Lossy("\xE2\x82\xAC" "5"), "?5");
  EXPECT_EQ(Utf8ToLatin1Lossy("\xFF"), "?");
}

TEST(LowerCaseForLocale, AsciiAlwaysInvalidKept) {
  EXPECT_EQ(LowerCaseForLocale("GOOD NoChg"), "good nochg");
  EXPECT_EQ(LowerCaseForLocale("A\xFF" "B"), "a\xFF" "b");
}

TEST(EqualsIgnoringAsciiCase, OnlyAsciiLettersFold) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Host.Example", "host.EXAMPLE"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("host", "host."));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));
}

// The header, cookie and profile readers all trim with it, so its set of
// blanks is theirs: space and tab only.
TEST(TrimBlanks, OnlySpaceAndTabAtTheEnds) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {" \t a \t b\t ", "a \t b"},
      {"a", "a"},
      {" \t ", ""},
      {"", ""},
      {"\r a \n", "\r a \n"},
      {"\v\fa\xA0", "\v\fa\xA0"},
      {std::string_view(" \0a\0 ", 5), std::string_view("\0a\0", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << c.text;
  }
}

// Fingerprints, salts and percent-encoding all go through this one encoder:
// every octet is two digits, the high nibble first, in the case asked for.
TEST(HexOf, TwoDigitsPerOctetHighNibbleFirst) {
  EXPECT_EQ(HexOf(""), "");
  EXPECT_EQ(HexOf(std::string_view("\x00\x0f\xf0\xff\x5a", 5)), "000ff0ff5a");
  std::string upper;
  for (unsigned char octet : {0x00, 0xab, 0x1f}) {
    AppendHexOctet(upper, octet, HexLetters::kUpper);
  }
  EXPECT_EQ(upper, "00AB1F");
}

}  // namespace
}  // namespace platform
