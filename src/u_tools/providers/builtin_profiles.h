/// The built-in provider profiles: builtin_profiles.ini, built into the
/// program as text, read by the same rules as a user's sections.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "u_tools/providers/profile.h"

namespace u_tools::providers {

/// The text of builtin_profiles.ini (generated from it at build time).
std::string_view BuiltinProfilesText();

/// The names of the sections "[Provider:NAME]" of `text`, in its order.
std::vector<std::string> ProfileNamesIn(std::string_view text);

/// The keys of `text`'s section "[Provider:NAME]" (NAME without regard to
/// ASCII case) in file order, or nothing when it has no such section.
std::optional<ProfileKeys> ProfileKeysIn(std::string_view text, std::string_view name);

/// The lines of `text`'s section "[Provider:NAME]", its header and comments
/// included, up to the next section, without the blank lines at its end;
/// "" when it has no such section.
std::string ProfileSectionIn(std::string_view text, std::string_view name);

/// The built-in profile names, and the keys of one.
std::vector<std::string> BuiltinProfileNames();
std::optional<ProfileKeys> BuiltinProfileKeys(std::string_view name);

/// The INI section name of a profile: "Provider:" and the name.
std::string ProfileSectionName(std::string_view name);

}  // namespace u_tools::providers
