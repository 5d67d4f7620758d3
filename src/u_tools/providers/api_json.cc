#include "u_tools/providers/api_json.h"

#include <algorithm>

namespace u_tools::providers {

namespace {

using nlohmann::json;

// The deepest nesting of arrays and objects in `body`, counted outside
// strings, stopping once it passes `limit`.
size_t NestingDepth(std::string_view body, size_t limit) {
  size_t depth = 0;
  size_t deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < body.size() && deepest <= limit; ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

json ParseBoundedJson(std::string_view body, size_t max_depth) {
  if (NestingDepth(body, max_depth) > max_depth) return json(json::value_t::discarded);
  // Always as a range of char pointers: each input type is a parser of its
  // own in the program, some 20 kB.
  return json::parse(body.data(), body.data() + body.size(), nullptr, false);
}

json ParseApiJson(std::string_view body) { return ParseBoundedJson(body, kApiMaxJsonDepth); }

std::string StringAt(const json& object, std::string_view key) {
  if (!object.is_object()) return "";
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return "";
  return found->get<std::string>();
}

int64_t IntegerAt(const json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return 0;
  return found->get<int64_t>();
}

std::string IdAt(const json& object, std::string_view key) {
  if (!object.is_object()) return "";
  const auto found = object.find(key);
  if (found == object.end()) return "";
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number_unsigned()) return std::to_string(found->get<uint64_t>());
  if (found->is_number_integer()) return std::to_string(found->get<int64_t>());
  return "";
}

}  // namespace u_tools::providers
