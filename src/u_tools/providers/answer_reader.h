/// The reading of a provider's answer by a profile's rules.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "u_tools/providers/profile.h"
#include "u_tools/update_status.h"

namespace u_tools::providers {

/// The most nesting of arrays and objects an answer may have to be read as
/// JSON; a deeper one reads as no JSON.
inline constexpr size_t kAnswerMaxJsonDepth = 64;

/// What the rules look at: the HTTP status, the answer text (its line feeds
/// removed) and the body's octets.
struct AnswerFacts {
  int http_status = 0;
  std::string_view text;
  std::string_view body;
};

/// The status of the first rule of `rules` of which a condition holds, or
/// nothing when none does. The body is parsed as JSON at most once, and only
/// when a "json" condition is tried; a body that is no JSON (or nested deeper
/// than kAnswerMaxJsonDepth) fails every "json" condition. Takes any octets.
std::optional<UpdateStatus> ReadAnswer(const std::vector<AnswerRule>& rules,
                                       const AnswerFacts& answer);

/// True when one of `conditions` holds for `answer`.
bool AnyHolds(const std::vector<Condition>& conditions, const AnswerFacts& answer);

/// True when `text` is a JSON value that a "json" condition may compare: a
/// string, a number, true, false or null.
bool IsJsonConditionValue(std::string_view text);

/// True when `pointer` is an RFC 6901 JSON pointer ("" or starting with "/",
/// "~" only as "~0" or "~1").
bool IsJsonPointer(std::string_view pointer);

}  // namespace u_tools::providers
