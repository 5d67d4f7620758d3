/*
 * Turns the keys of a provider section into a Profile and refuses what it cannot use while
 * parsing, before a request exists. OverlayKeys merges a second set of keys into the base ones;
 * ParseProfile hands each key to TakeKey, which fills a profile field, adds a hint or, through
 * TakeRuleKey, fills a slot in a rule table ordered like kRuleKeys. Rule and hint conditions both
 * go through ConditionReader, a cursor that moves from left to right over one value. Refusals
 * leave through Refuse, which puts the key's name in front of the reason.
 */
#include "u_tools/providers/profile.h"

#include "platform/error.h"
#include "platform/text_encoding.h"
#include "u_tools/providers/answer_reader.h"

namespace u_tools::providers {

// The position in this table is the order of trial: TakeRuleKey stores a rule at its key's index
// and ParseProfile keeps that order. Good stands last because a refusal's text may also hold the
// word of success: with Good on "ok" and NoChange on "ok same", the answer "ok same" is read as
// NoChange.
const std::array<RuleKey, 11> kRuleKeys = {{
    {"BadAuth", UpdateStatus::kBadAuth},       {"NotDonator", UpdateStatus::kNotDonator},
    {"NotFqdn", UpdateStatus::kNotFqdn},       {"NoHost", UpdateStatus::kNoHost},
    {"NumHost", UpdateStatus::kNumHost},       {"Abuse", UpdateStatus::kAbuse},
    {"BadAgent", UpdateStatus::kBadAgent},     {"DnsError", UpdateStatus::kDnsError},
    {"ServerError", UpdateStatus::kServerError}, {"NoChange", UpdateStatus::kNoChange},
    {"Good", UpdateStatus::kGood},
}};

namespace {

using platform::EqualsIgnoringAsciiCase;
using platform::IsBlank;

[[noreturn]] void Refuse(std::string_view key, const std::string& why) {
  throw platform::Error(kProfileErrorKind, std::string(key) + ": " + why);
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Reads the conditions of one rule value from left to right.
class ConditionReader {
 public:
  ConditionReader(std::string_view key, std::string_view text) : key_(key), text_(text) {}

  std::vector<Condition> ReadAll() {
    std::vector<Condition> conditions;
    while (true) {
      // An empty value, or nothing after a "|", reaches ReadOne as an empty word and is refused,
      // so the list returned is never empty.
      conditions.push_back(ReadOne());
      SkipBlanks();
      if (at_ == text_.size()) return conditions;
      if (text_[at_] != '|') Refuse(key_, "expected \" | \" or the end after a condition");
      ++at_;
    }
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  }

  // A run of characters up to a blank or "|".
  std::string_view Word() {
    SkipBlanks();
    const size_t start = at_;
    while (at_ < text_.size() && !IsBlank(text_[at_]) && text_[at_] != '|') ++at_;
    return text_.substr(start, at_ - start);
  }

  // "TEXT" with \" and \\ standing for themselves.
  std::string Quoted() {
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != '"') Refuse(key_, "expected a text in \"quotes\"");
    std::string out;
    for (++at_; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return out;
      }
      // A backslash before another character stays in the text: \d gives both characters, while \"
      // gives only the quote.
      if (c == '\\' && at_ + 1 < text_.size() &&
          (text_[at_ + 1] == '"' || text_[at_ + 1] == '\\')) {
        ++at_;
      }
      out += text_[at_];
    }
    Refuse(key_, "a quoted text has no closing \"");
  }

  // A JSON value: a string as JSON writes it, or a word (true, 12, null).
  std::string JsonValue() {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == '"') {
      const size_t start = at_;
      // An escaped character is stepped over so that \" does not end the string. A backslash at
      // the very end moves at_ past the size, which is why the check below uses >=.
      for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
        if (text_[at_] == '\\') ++at_;
      }
      if (at_ >= text_.size()) Refuse(key_, "a quoted value has no closing \"");
      ++at_;
      return std::string(text_.substr(start, at_ - start));
    }
    return std::string(Word());
  }

  Condition ReadOne() {
    const std::string_view kind = Word();
    Condition condition;
    if (EqualsIgnoringAsciiCase(kind, "status")) {
      const std::string_view digits = Word();
      if (digits.size() != 3 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        Refuse(key_, "\"status\" takes a three-digit HTTP status");
      }
      condition.kind = ConditionKind::kStatus;
      condition.status = std::stoi(std::string(digits));
    } else if (EqualsIgnoringAsciiCase(kind, "has") || EqualsIgnoringAsciiCase(kind, "starts")) {
      condition.kind = EqualsIgnoringAsciiCase(kind, "has") ? ConditionKind::kHas
                                                             : ConditionKind::kStarts;
      condition.text = platform::AsciiLower(Quoted());
      if (condition.text.empty()) Refuse(key_, "an empty text matches every answer");
    } else if (EqualsIgnoringAsciiCase(kind, "json")) {
      condition.kind = ConditionKind::kJson;
      condition.pointer = std::string(Word());
      if (!IsJsonPointer(condition.pointer)) Refuse(key_, "\"json\" takes a JSON pointer");
      // The "=" must stand alone between blanks: in "json /a=1" the pointer word would be "/a=1"
      // and no "=" would follow.
      if (Word() != "=") Refuse(key_, "expected \"=\" after the JSON pointer");
      condition.value = JsonValue();
      if (!IsJsonConditionValue(condition.value)) {
        Refuse(key_, "the value after \"=\" must be true, false, null, a number or a \"string\"");
      }
    } else {
      Refuse(key_, "a condition starts with status, has, starts or json");
    }
    return condition;
  }

  std::string_view key_;
  std::string_view text_;
  size_t at_ = 0;
};

// The number k of `prefix` + k, 1 to kProfileMaxHeaders, or 0.
size_t KeyNumber(std::string_view key, std::string_view prefix) {
  // The suffix is a single digit, so "Header10" fails on length and "Header9" on range; both give
  // 0 and end in TakeKey as an unknown key. This works only while kProfileMaxHeaders is at most 9.
  if (key.size() != prefix.size() + 1 ||
      !EqualsIgnoringAsciiCase(key.substr(0, prefix.size()), prefix)) {
    return 0;
  }
  const char digit = key.back();
  if (digit < '1' || digit > '0' + static_cast<int>(kProfileMaxHeaders)) return 0;
  return static_cast<size_t>(digit - '0');
}

void TakeHint(const ProfileKey& key, Profile& profile) {
  constexpr std::string_view kArrow = " => ";
  const size_t arrow = key.value.find(kArrow);
  if (arrow == std::string::npos) Refuse(key.name, "a hint is \"CONDITIONS => TEXT\"");
  // Hints are appended in the order of the keys; the number in a key's name does not sort them.
  profile.hints.emplace_back(ParseConditions(key.name, std::string_view(key.value).substr(0, arrow)),
                             key.value.substr(arrow + kArrow.size()));
}

bool TakeRuleKey(const ProfileKey& key, std::vector<AnswerRule>& by_key_order) {
  for (size_t i = 0; i < kRuleKeys.size(); ++i) {
    if (!EqualsIgnoringAsciiCase(key.name, kRuleKeys[i].key)) continue;
    by_key_order[i].status = kRuleKeys[i].status;
    by_key_order[i].conditions.clear();
    // An empty value leaves the rule without conditions, and ParseProfile then drops it, so an
    // override such as "NoChange=" switches off a base rule. ParseConditions itself would refuse
    // the empty value.
    if (!key.value.empty()) by_key_order[i].conditions = ParseConditions(key.name, key.value);
    return true;
  }
  return false;
}

void TakeKey(const ProfileKey& key, Profile& profile, std::vector<AnswerRule>& rules) {
  const std::string& name = key.name;
  const std::string& value = key.value;
  if (EqualsIgnoringAsciiCase(name, "Method")) {
    const std::string method = AsciiUpper(value);
    if (method != "GET" && method != "POST" && method != "PUT" && method != "PATCH") {
      Refuse(name, "the method is GET, POST, PUT or PATCH");
    }
    profile.method = method;
  } else if (EqualsIgnoringAsciiCase(name, "Url")) {
    profile.url = value;
  } else if (const size_t k = KeyNumber(name, "Header"); k != 0) {
    if (!value.empty() && value.find(':') == std::string::npos) {
      Refuse(name, "a header line is \"Name: value\"");
    }
    // An empty value passes the colon check above and clears the slot, so an override can remove a
    // base header. Header1 goes to index 0.
    profile.headers[k - 1] = value;
  } else if (EqualsIgnoringAsciiCase(name, "Body")) {
    profile.body = value;
  } else if (EqualsIgnoringAsciiCase(name, "Auth")) {
    if (!EqualsIgnoringAsciiCase(value, "basic") && !EqualsIgnoringAsciiCase(value, "none")) {
      Refuse(name, "Auth is basic or none");
    }
    profile.basic_auth = EqualsIgnoringAsciiCase(value, "basic");
  } else if (EqualsIgnoringAsciiCase(name, "PerFamily")) {
    if (value != "0" && value != "1") Refuse(name, "PerFamily is 0 or 1");
    profile.per_family = value == "1";
  } else if (KeyNumber(name, "Hint") != 0) {
    TakeHint(key, profile);
  } else if (EqualsIgnoringAsciiCase(name, "Unmanaged")) {
    profile.unmanaged = value;
  } else if (!TakeRuleKey(key, rules)) {
    Refuse(name, "not a key of a provider profile");
  }
}

}  // namespace

ProfileKeys OverlayKeys(ProfileKeys base, const ProfileKeys& overrides) {
  for (const ProfileKey& key : overrides) {
    bool replaced = false;
    for (ProfileKey& present : base) {
      if (EqualsIgnoringAsciiCase(present.name, key.name)) {
        // The base key keeps its spelling and place, and only its value changes. Since added keys
        // join `base`, a name given twice in `overrides` ends up once, with the later value.
        present.value = key.value;
        replaced = true;
        break;
      }
    }
    if (!replaced) base.push_back(key);
  }
  return base;
}

std::vector<Condition> ParseConditions(std::string_view key, std::string_view value) {
  return ConditionReader(key, value).ReadAll();
}

Profile ParseProfile(std::string_view name, const ProfileKeys& keys) {
  Profile profile;
  profile.name = std::string(name);
  std::vector<AnswerRule> rules(kRuleKeys.size());
  for (const ProfileKey& key : keys) TakeKey(key, profile, rules);
  // Checked after the loop, since the Url may come at any position; an empty "Url=" is refused as
  // well.
  if (profile.url.empty()) Refuse("Url", "the profile has no request URL");
  for (AnswerRule& rule : rules) {
    if (!rule.conditions.empty()) profile.rules.push_back(std::move(rule));
  }
  return profile;
}

}  // namespace u_tools::providers
