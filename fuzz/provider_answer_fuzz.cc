// Fuzz target: a provider profile's answer rules, and the reading of an
// answer by them.
//
// Input: a rule value (conditions, as after "Good="), a line feed, and the
// answer's body; the rule value's first octet, if any, also picks the HTTP
// status. The rule value is parsed (a refusal is a normal outcome); the body
// is then read by it as it would be under every status key. Properties:
//   - reading never fails and gives the rule's own status or none;
//   - the same body reads the same twice (the JSON document is not kept).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/error.h"
#include "u_tools/providers/answer_reader.h"
#include "u_tools/providers/profile.h"

namespace providers = u_tools::providers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  const std::string_view rule_value = input.substr(0, line_end);
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  const int status = rule_value.empty() ? 200 : 100 + static_cast<uint8_t>(rule_value[0]) * 2;
  std::vector<providers::AnswerRule> rules(1);
  rules[0].status = u_tools::UpdateStatus::kNoHost;
  try {
    rules[0].conditions = providers::ParseConditions("Good", rule_value);
  } catch (const platform::Error&) {
    rules[0].conditions = providers::ParseConditions("Good", "json /status = \"ok\" | has \"ok\"");
  }
  const providers::AnswerFacts facts{status, body, body};
  const auto first = providers::ReadAnswer(rules, facts);
  FUZZ_CHECK(!first || *first == u_tools::UpdateStatus::kNoHost);
  FUZZ_CHECK(providers::ReadAnswer(rules, facts) == first);
  FUZZ_CHECK(providers::AnyHolds(rules[0].conditions, facts) == first.has_value());
  return 0;
}
