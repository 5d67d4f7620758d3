/// The state file velmor.state: what earlier runs sent for each host and what
/// the provider answered, as text a person can read and edit.
///
///   velmor-state 1
///   salt 0f1e2d3c4b5a69788796a5b4c3d2e1f0
///   host a.example.org 5e0c...(64 hex digits) 203.0.113.7 - 2026-12-20T18:05:00Z good - -
///   end 1
///
/// The first line names the format; "salt" is the hash key of the
/// fingerprints (hexadecimal); every "host" line holds, separated by one
/// blank: the host name, the fingerprint of its settings, the IPv4 and IPv6
/// address last sent, the time of that answer, the answer's status word, the
/// rule it set (hold, backoff, nochg or -) and the rule's end. Times are UTC
/// as YYYY-MM-DDTHH:MM:SSZ; "-" stands for an empty field. The last line
/// counts the host lines, so a file cut short at a line end is noticed. Text
/// fields percent-encode "%", blanks, control and non-ASCII octets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

/// Bounds of what is read: a larger file or more entries is refused whole.
inline constexpr size_t kStateFileMaxBytes = 1024 * 1024;
inline constexpr size_t kStateFileMaxEntries = 10000;

/// What the answer recorded for a host makes later runs do.
enum class HostRule {
  kNone,
  kHold,      // a refusal: nothing is sent until the settings change or Force
  kBackOff,   // a provider error: nothing is sent before the end
  kNoRepeat,  // "nochg": the same addresses are not sent again before the end
};

struct HostRecord {
  std::string host_name;
  std::string fingerprint;  // 64 hexadecimal digits
  std::string sent_ipv4;    // empty: none sent
  std::string sent_ipv6;
  int64_t time = 0;         // UTC seconds of the answer (or when first seen current)
  std::string answer;       // a status word of AnswerWords(), or "current"
  HostRule rule = HostRule::kNone;
  int64_t rule_end = 0;     // UTC seconds; 0 for none and for a hold

  bool operator==(const HostRecord&) const = default;
};

struct StateDocument {
  std::string salt;  // hexadecimal digits, at least 32
  std::vector<HostRecord> records;

  bool operator==(const StateDocument&) const = default;
};

/// Reads the whole text of a state file. Returns nothing when `text` is a
/// valid file (then `out` holds it), else the reason in a few words ("not a
/// velmor state file", "line 3 is not a valid entry", "cut short", "written
/// by a newer version (format 2)"), with `out` untouched. Reads only `text`.
std::optional<std::string> ParseStateFile(std::string_view text, StateDocument* out);

/// The text of a state file that ParseStateFile reads back as `document`.
std::string FormatStateFile(const StateDocument& document);

/// "2026-12-20T18:05:00Z" for a moment in UTC seconds, and back; ParseUtcTime
/// takes exactly that form (years 1970 to 9999) and nothing else.
std::string FormatUtcTime(int64_t utc_seconds);
std::optional<int64_t> ParseUtcTime(std::string_view text);

}  // namespace velmor
