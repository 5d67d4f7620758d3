/*
 * Finds provider sections in INI text and returns their names, keys or source lines; the built-in
 * text goes through the same functions as any other. Headers are found by a line scan here, while
 * keys and values come from platform::ProfileDocument.
 */
#include "u_tools/providers/builtin_profiles.h"

#include "platform/ini/profile_file.h"
#include "platform/text_encoding.h"

namespace u_tools::providers {

namespace {

constexpr std::string_view kSectionPrefix = "[Provider:";

// Each line of `text` without its line end, handed to `visit` until it
// returns false.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline ends with the text; `start` then lands one past the size and
    // the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!visit(line)) return;
    start = end + 1;
  }
}

// The profile name of a section header line, or "".
std::string_view NameOfHeader(std::string_view line) {
  // The prefix has 10 characters, so a header needs at least 12: "[Provider:]" has 11 and is
  // turned down, which keeps "" free to mean "no header".
  if (line.size() <= kSectionPrefix.size() + 1 || line.back() != ']' ||
      !platform::EqualsIgnoringAsciiCase(line.substr(0, kSectionPrefix.size()), kSectionPrefix)) {
    return {};
  }
  return line.substr(kSectionPrefix.size(), line.size() - kSectionPrefix.size() - 1);
}

}  // namespace

std::string ProfileSectionName(std::string_view name) {
  return "Provider:" + std::string(name);
}

std::vector<std::string> ProfileNamesIn(std::string_view text) {
  std::vector<std::string> names;
  ForEachLine(text, [&names](std::string_view line) {
    const std::string_view name = NameOfHeader(line);
    if (!name.empty()) names.emplace_back(name);
    return true;
  });
  return names;
}

std::optional<ProfileKeys> ProfileKeysIn(std::string_view text, std::string_view name) {
  bool found = false;
  // The headers decide whether the section exists, so one without keys gives an empty list and not
  // nullopt.
  for (const std::string& present : ProfileNamesIn(text)) {
    found = found || platform::EqualsIgnoringAsciiCase(present, name);
  }
  if (!found) return std::nullopt;
  const platform::ProfileDocument document{std::string(text)};
  const std::string section = ProfileSectionName(name);
  ProfileKeys keys;
  for (const std::string& key : document.KeyNames(section)) {
    keys.push_back({key, document.Read(section, key).value_or("")});
  }
  return keys;
}

std::string ProfileSectionIn(std::string_view text, std::string_view name) {
  std::string out;
  // Blank lines wait here until another line of the section follows, so those between lines are
  // kept and those at the end dropped.
  std::string pending_blank_lines;
  bool inside = false;
  ForEachLine(text, [&](std::string_view line) {
    const std::string_view header = NameOfHeader(line);
    // Any line starting with "[" ends the section, not just a provider's header. The scan stops
    // there, so of two sections with the same name only the first is returned.
    if (inside && (!header.empty() || (!line.empty() && line.front() == '['))) return false;
    if (!inside) {
      inside = !header.empty() && platform::EqualsIgnoringAsciiCase(header, name);
      if (!inside) return true;
    }
    if (line.empty()) {
      pending_blank_lines += '\n';
      return true;
    }
    out += pending_blank_lines;
    pending_blank_lines.clear();
    out += std::string(line) + "\n";
    return true;
  });
  return out;
}

std::vector<std::string> BuiltinProfileNames() { return ProfileNamesIn(BuiltinProfilesText()); }

std::optional<ProfileKeys> BuiltinProfileKeys(std::string_view name) {
  return ProfileKeysIn(BuiltinProfilesText(), name);
}

}  // namespace u_tools::providers
