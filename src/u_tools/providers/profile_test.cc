/*
 * Exercises profile parsing, the overlaying of keys, the built-in profiles and the cutting of
 * sections out of a text. Parse puts a Url in front of the keys under test, ErrorOf turns a
 * refusal into its message, and Read runs the parsed rules on a sample answer, so rule order and
 * conditions are tested by the status they give. Cases sit in tables whose failures print the
 * key's value or the body.
 */
#include "u_tools/providers/profile.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "u_tools/providers/answer_reader.h"
#include "u_tools/providers/builtin_profiles.h"

namespace u_tools::providers {
namespace {

Profile Parse(ProfileKeys keys) {
  keys.insert(keys.begin(), {"Url", "https://example.net/u"});
  return ParseProfile("test", keys);
}

// Returns "" when the keys parse, which none of the expected messages equals, so a case that is
// wrongly accepted fails the comparison.
std::string ErrorOf(ProfileKeys keys) {
  try {
    Parse(std::move(keys));
  } catch (const platform::Error& error) {
    EXPECT_EQ(error.kind(), kProfileErrorKind);
    return error.message();
  }
  return "";
}

std::optional<UpdateStatus> Read(const Profile& profile, int status, std::string_view body) {
  return ReadAnswer(profile.rules, {status, body, body});
}

// Header9 lies past kProfileMaxHeaders and so is an unknown key. "/a/~2" is no pointer because RFC
// 6901 knows only ~0 and ~1, and in "json status = 1" the word "status" is taken as the pointer
// but lacks the leading slash.
TEST(ProfileTest, KeysThatCannotBeUsedNameTheKey) {
  const struct {
    ProfileKeys keys;
    std::string message;
  } cases[] = {
      {{{"Method", "DELETE"}}, "Method: the method is GET, POST, PUT or PATCH"},
      {{{"Header9", "A: b"}}, "Header9: not a key of a provider profile"},
      {{{"Header1", "no colon"}}, "Header1: a header line is \"Name: value\""},
      {{{"Auth", "digest"}}, "Auth: Auth is basic or none"},
      {{{"Good", "status 20"}}, "Good: \"status\" takes a three-digit HTTP status"},
      {{{"Good", "has OK"}}, "Good: expected a text in \"quotes\""},
      {{{"Good", "has \"OK"}}, "Good: a quoted text has no closing \""},
      {{{"Good", "has \"\""}}, "Good: an empty text matches every answer"},
      {{{"Good", "has \"a\" or has \"b\""}}, "Good: expected \" | \" or the end after a condition"},
      {{{"Good", "json status = 1"}}, "Good: \"json\" takes a JSON pointer"},
      {{{"Good", "json /a/~2 = 1"}}, "Good: \"json\" takes a JSON pointer"},
      {{{"Good", "json /a 1"}}, "Good: expected \"=\" after the JSON pointer"},
      {{{"Good", "json /a = [1]"}},
       "Good: the value after \"=\" must be true, false, null, a number or a \"string\""},
      {{{"Good", "json /a = yes"}},
       "Good: the value after \"=\" must be true, false, null, a number or a \"string\""},
      {{{"Hint1", "status 403"}}, "Hint1: a hint is \"CONDITIONS => TEXT\""},
      {{{"Goood", "status 200"}}, "Goood: not a key of a provider profile"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.keys), c.message) << c.keys[0].value;
  try {
    // ParseProfile is called directly, as Parse would supply the Url.
    ParseProfile("x", {{"Good", "status 200"}});
    ADD_FAILURE() << "a profile without Url";
  } catch (const platform::Error& error) {
    EXPECT_EQ(error.message(), "Url: the profile has no request URL");
  }
}

// Good comes first among the keys and is still tried last. "ok same, ok later" matches Good,
// NoChange and ServerError, and ServerError wins; "ok but ok later" also matches BadAuth, which is
// tried before it. The lower-case "badauth" shows that key names ignore case.
TEST(ProfileTest, RulesAreTriedInExitCodeOrderWhateverTheKeyOrder) {
  const Profile profile = Parse({{"Good", "has \"ok\""},
                                 {"NoChange", "has \"ok same\""},
                                 {"ServerError", "has \"ok later\" | status 503"},
                                 {"badauth", "starts \"OK but\""}});
  const struct {
    int status;
    std::string_view body;
    std::optional<UpdateStatus> expected;
  } cases[] = {
      {200, "ok", UpdateStatus::kGood},
      {200, "OK SAME", UpdateStatus::kNoChange},
      {200, "ok same, ok later", UpdateStatus::kServerError},
      {200, "ok but ok later", UpdateStatus::kBadAuth},
      {200, "so ok but", UpdateStatus::kGood},  // "starts" holds only at the start
      {503, "", UpdateStatus::kServerError},
      {200, "fine", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(profile, c.status, c.body), c.expected) << c.body;
}

// In a pointer ~1 stands for "/", so /a~1b/0 goes to member "a/b" and then to element 0 of an
// array or to a member named "0". Numbers compare by value (1.50 equals 1.5), while types stay
// apart: the string "true" and the number 1 both fail against true.
TEST(ProfileTest, QuotedTextsAndJsonValues) {
  const Profile profile =
      Parse({{"BadAuth", R"(has "CODE=\"7\\1\"")"},
             {"NoChange", R"(json /a~1b/0 = "x y" | json /n = 1.5 | json /t = null)"},
             {"Good", "json /ok = true | json /0 = 3"}});
  const struct {
    std::string_view body;
    std::optional<UpdateStatus> expected;
  } cases[] = {
      {R"(<E CODE="7\1">)", UpdateStatus::kBadAuth},
      {R"({"a/b":["x y"]})", UpdateStatus::kNoChange},
      {R"({"n":1.50})", UpdateStatus::kNoChange},
      {R"({"t":null})", UpdateStatus::kNoChange},
      {R"({"ok":true})", UpdateStatus::kGood},
      {"[3]", UpdateStatus::kGood},
      {R"({"ok":"true"})", std::nullopt},
      {R"({"ok":1})", std::nullopt},
      {R"({"a/b":{"0":"x y"}})", UpdateStatus::kNoChange},
      {R"({"a/b":"x y"})", std::nullopt},
      {R"({"ok":true)", std::nullopt},  // cut short: no JSON
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(profile, 200, c.body), c.expected) << c.body;
}

TEST(ProfileTest, DeepJsonIsNoJson) {
  const Profile profile = Parse({{"Good", "json /0 = 1"}});
  std::string deep(kAnswerMaxJsonDepth, '[');
  deep += "1" + std::string(kAnswerMaxJsonDepth, ']');
  std::string deeper = "[" + deep + "]";
  EXPECT_FALSE(Read(profile, 200, deeper).has_value());
  EXPECT_FALSE(Read(profile, 200, std::string(1 << 16, '[')).has_value());
  EXPECT_EQ(Read(profile, 200, "[1]"), UpdateStatus::kGood);
}

// Two base keys and one new name give three: "url" replaces the value of "Url" in place, and
// NoChange is appended.
TEST(ProfileTest, UserKeysReplaceBuiltInOnesOfTheSameName) {
  const ProfileKeys merged =
      OverlayKeys({{"Url", "https://a/"}, {"Good", "has \"OK\""}},
                  {{"url", "http://127.0.0.1/"}, {"NoChange", "has \"same\""}});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].value, "http://127.0.0.1/");
  EXPECT_EQ(merged[1].value, "has \"OK\"");
  EXPECT_EQ(merged[2].name, "NoChange");
}

TEST(ProfileTest, EveryBuiltInProfileParses) {
  const std::vector<std::string> names = BuiltinProfileNames();
  ASSERT_EQ(names.size(), 17u);
  EXPECT_EQ(names.front(), "dyndns2");
  for (const std::string& name : names) {
    const std::optional<ProfileKeys> keys = BuiltinProfileKeys(name);
    ASSERT_TRUE(keys.has_value()) << name;
    // dyndns2 is a known name with no keys at all; ParseProfile would refuse it for want of a Url,
    // so only the empty list is checked.
    if (name == "dyndns2") {
      EXPECT_TRUE(keys->empty());
      continue;
    }
    const Profile profile = ParseProfile(name, *keys);
    EXPECT_FALSE(profile.rules.empty()) << name;
    // Good is last in kRuleKeys, so this holds only when the profile has a Good rule.
    EXPECT_EQ(profile.rules.back().status, UpdateStatus::kGood) << name;
  }
  EXPECT_FALSE(BuiltinProfileKeys("nosuch").has_value());
  EXPECT_EQ(BuiltinProfileKeys("DuckDNS")->front().name, "Url");
}

// Carriage returns and the blank lines before the next header are dropped, while the note line
// stays. "A" finds section a, as case is ignored; [Other] ends section b but is not listed as a
// provider; an unknown name gives "".
TEST(ProfileTest, SectionTextEndsAtTheNextSection) {
  constexpr std::string_view kText =
      "[Provider:a]\r\n; note\r\nUrl=x\r\n\r\n\r\n[Provider:b]\nUrl=y\n\n[Other]\nK=v\n";
  EXPECT_EQ(ProfileSectionIn(kText, "A"), "[Provider:a]\n; note\nUrl=x\n");
  EXPECT_EQ(ProfileSectionIn(kText, "b"), "[Provider:b]\nUrl=y\n");
  EXPECT_EQ(ProfileSectionIn(kText, "c"), "");
  EXPECT_EQ(ProfileNamesIn(kText), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace u_tools::providers
