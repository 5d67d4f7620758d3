// Answer rules over the octets of an answer. JSON goes through nlohmann::json
// (Debian's nlohmann-json3-dev, header-only), which parses without recursion;
// a first pass bounds the nesting so the document it builds stays small.
#include "u_tools/providers/answer_reader.h"

#include <nlohmann/json.hpp>

#include "platform/text_encoding.h"
#include "u_tools/providers/api_json.h"

namespace u_tools::providers {

namespace {

using nlohmann::json;

// A rule's own value, from the configuration. Every text goes to the parser
// as a range of char pointers: each input type is a parser of its own in the
// program, some 20 kB.
json ParseJson(std::string_view text) {
  return json::parse(text.data(), text.data() + text.size(), nullptr, false);
}

// The body as JSON, parsed on first use.
class LazyJson {
 public:
  explicit LazyJson(std::string_view body) : body_(body) {}

  const json* Get() {
    if (!parsed_) {
      parsed_ = true;
      document_ = ParseBoundedJson(body_, kAnswerMaxJsonDepth);
    }
    return document_.is_discarded() ? nullptr : &document_;
  }

 private:
  std::string_view body_;
  bool parsed_ = false;
  json document_ = json(json::value_t::discarded);
};

bool JsonValueEquals(const json& document, const Condition& condition) {
  try {
    const json::json_pointer pointer(condition.pointer);
    if (!document.contains(pointer)) return false;
    const json expected = ParseJson(condition.value);
    return !expected.is_discarded() && document.at(pointer) == expected;
  } catch (const json::exception&) {
    return false;  // an array index that is no number, and the like
  }
}

bool Holds(const Condition& condition, const AnswerFacts& answer, std::string_view lowered,
           LazyJson& document) {
  switch (condition.kind) {
    case ConditionKind::kStatus:
      return answer.http_status == condition.status;
    case ConditionKind::kHas:
      return lowered.find(condition.text) != std::string_view::npos;
    case ConditionKind::kStarts:
      return lowered.substr(0, condition.text.size()) == condition.text;
    case ConditionKind::kJson: {
      const json* parsed = document.Get();
      return parsed != nullptr && JsonValueEquals(*parsed, condition);
    }
  }
  return false;
}

}  // namespace

std::optional<UpdateStatus> ReadAnswer(const std::vector<AnswerRule>& rules,
                                       const AnswerFacts& answer) {
  const std::string lowered = platform::AsciiLower(answer.text);
  LazyJson document(answer.body);
  for (const AnswerRule& rule : rules) {
    for (const Condition& condition : rule.conditions) {
      if (Holds(condition, answer, lowered, document)) return rule.status;
    }
  }
  return std::nullopt;
}

bool AnyHolds(const std::vector<Condition>& conditions, const AnswerFacts& answer) {
  const std::string lowered = platform::AsciiLower(answer.text);
  LazyJson document(answer.body);
  for (const Condition& condition : conditions) {
    if (Holds(condition, answer, lowered, document)) return true;
  }
  return false;
}

bool IsJsonConditionValue(std::string_view text) {
  const json value = ParseJson(text);
  return !value.is_discarded() && (value.is_primitive());
}

bool IsJsonPointer(std::string_view pointer) {
  if (!pointer.empty() && pointer.front() != '/') return false;
  for (size_t i = 0; i < pointer.size(); ++i) {
    if (pointer[i] != '~') continue;
    if (i + 1 >= pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1')) return false;
  }
  return true;
}

}  // namespace u_tools::providers
