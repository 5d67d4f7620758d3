/// The JSON answers of the API providers, read with nlohmann::json (the
/// profiles' parser) after a pass that bounds their nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace u_tools::providers {

/// The deepest nesting of arrays and objects an API answer may have; the
/// answers read nest 4 deep.
inline constexpr size_t kApiMaxJsonDepth = 32;

/// `body` as JSON; a discarded value (is_discarded()) when it is not JSON or
/// nests deeper than `max_depth` arrays and objects, which a first pass
/// checks before the parser builds anything. Takes any octets.
nlohmann::json ParseBoundedJson(std::string_view body, size_t max_depth);

/// ParseBoundedJson at kApiMaxJsonDepth.
nlohmann::json ParseApiJson(std::string_view body);

/// The string at `key` of `object`, or "" when it has none or another type.
std::string StringAt(const nlohmann::json& object, std::string_view key);

/// The whole number at `key` of `object` that an int64_t holds, or 0.
int64_t IntegerAt(const nlohmann::json& object, std::string_view key);

/// The value at `key` of `object` as an id: a string as it is, a whole
/// number in decimal; "" otherwise.
std::string IdAt(const nlohmann::json& object, std::string_view key);

}  // namespace u_tools::providers
