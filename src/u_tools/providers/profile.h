/// A provider profile: how a provider is asked for an update and how its
/// answer is read, held as the keys of an INI section "[Provider:NAME]".
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "u_tools/update_status.h"

namespace u_tools::providers {

/// The error kind of a profile or a request that cannot be used.
inline constexpr char kProfileErrorKind[] = "EProviderProfile";

/// One key of a profile section, as written.
struct ProfileKey {
  std::string name;
  std::string value;
};
using ProfileKeys = std::vector<ProfileKey>;

/// `base` with each key of `overrides` in place of the key of the same name
/// (compared without regard to ASCII case); keys that `base` lacks are added.
ProfileKeys OverlayKeys(ProfileKeys base, const ProfileKeys& overrides);

enum class ConditionKind { kStatus, kHas, kStarts, kJson };

/// One condition of an answer rule.
struct Condition {
  ConditionKind kind = ConditionKind::kStatus;
  int status = 0;           // kStatus
  std::string text;         // kHas, kStarts: ASCII letters lower-cased
  std::string pointer;      // kJson: an RFC 6901 pointer
  std::string value;        // kJson: the expected value as JSON text
};

/// A status and the conditions of which any one gives it.
struct AnswerRule {
  UpdateStatus status = UpdateStatus::kUnrecognised;
  std::vector<Condition> conditions;
};

inline constexpr size_t kProfileMaxHeaders = 8;

struct Profile {
  std::string name;
  std::string method = "GET";
  std::string url;
  std::array<std::string, kProfileMaxHeaders> headers;  // "Name: value" templates, "" unset
  std::string body;
  bool basic_auth = true;   // "Auth=basic"; "Auth=none" sends no credentials
  bool per_family = false;  // "PerFamily=1"
  /// In the order they are tried: the refusals and provider errors in the
  /// order of their exit codes (BadAuth ... ServerError), then NoChange, then
  /// Good.
  std::vector<AnswerRule> rules;
  /// "Hint<k>=CONDITIONS => TEXT" (k from 1 to 8): a line for standard
  /// error when one of the conditions holds for an answer.
  std::vector<std::pair<std::vector<Condition>, std::string>> hints;
  /// "Unmanaged=TEXT": what %IP4% and %IP6% hold for a family the run does
  /// not manage ("" by default, which leaves such a query parameter out).
  std::string unmanaged;
};

/// The profile that `keys` describe. A key that is not a profile key or
/// whose value cannot be used raises platform::Error (kProfileErrorKind) whose
/// message names the key; so does a profile without "Url".
Profile ParseProfile(std::string_view name, const ProfileKeys& keys);

/// The conditions of a rule value: one or more, separated by " | ".
/// Raises as ParseProfile does, naming `key`.
std::vector<Condition> ParseConditions(std::string_view key, std::string_view value);

/// The rule keys, in the order they are tried, with their statuses.
struct RuleKey {
  std::string_view key;
  UpdateStatus status;
};
extern const std::array<RuleKey, 11> kRuleKeys;

}  // namespace u_tools::providers
