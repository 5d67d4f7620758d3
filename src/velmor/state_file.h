/// The state file velmor.state: what earlier runs sent for each host and what
/// the provider answered, as text a person can read and edit.
///
///   velmor-state 2
///   key 3f0c9a1e22b7d385
///   force 2049:1311:1797789900.123456789 2026-12-20T18:05:00Z
///   host a.example.org 5e0c...(64 hex digits) 203.0.113.7 - 2026-12-20T18:05:00Z good - - 2026-12-20T18:05:00Z 300 198.51.100.1 - -
///   end 1
///
/// The first line names the format; "key" names the key of the fingerprints
/// (kept in a file of its own, see state_store.h) by the first octets of its
/// hash; each "force" line remembers a Force that could not be reset in the
/// configuration file (the file's identity and modification time, and when);
/// every "host" line holds, separated by one blank: the host name, the
/// fingerprint of its settings, the IPv4 and IPv6 address last sent, the time
/// of that answer, the answer's status word, the rule it set (hold, backoff,
/// nochg or -), the rule's end, when a run last used the entry, the TTL in
/// seconds of the DNS answer from before that update, that answer's IPv4 and
/// IPv6 address, and the first octets of the hash of the UserAgent it was sent
/// with. Times are UTC as YYYY-MM-DDTHH:MM:SSZ; "-" stands for an empty field.
/// The last line counts the host lines. Text fields percent-encode "%",
/// blanks, control and non-ASCII octets.
///
/// Format 1, written by earlier versions, is read too: its second line is
/// "salt" and the fingerprint's key itself, and its host lines end after the
/// rule's end.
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
/// The most "force" lines a file holds.
inline constexpr size_t kStateFileMaxForces = 16;

/// What the answer recorded for a host makes later runs do.
enum class HostRule {
  kNone,
  kHold,      // a refusal: nothing is sent until the settings change or Force
  kBackOff,   // a provider error: nothing is sent before the end
  kNoRepeat,  // "nochg": the same addresses are not sent again
};

struct HostRecord {
  std::string host_name;
  std::string fingerprint;  // 64 hexadecimal digits
  std::string sent_ipv4;    // empty: none sent
  std::string sent_ipv6;
  int64_t time = 0;         // UTC seconds of the answer (or when first seen current)
  std::string answer;       // a status word of AnswerWord(), or "current"
  HostRule rule = HostRule::kNone;
  int64_t rule_end = 0;     // UTC seconds; 0 for none and for a hold
  int64_t used = 0;         // UTC seconds when a run last used it; 0: unknown
  uint32_t dns_ttl = 0;     // TTL of the DNS answer before the update; 0: none
  std::string dns_ipv4;     // that answer's addresses; empty: none
  std::string dns_ipv6;
  std::string agent;        // hexadecimal digits naming the UserAgent; empty: none

  bool operator==(const HostRecord&) const = default;
};

/// A Force that was honoured but could not be reset in the configuration.
struct ForceRecord {
  std::string file_stamp;  // platform::FileStamp() of the configuration file
  int64_t time = 0;        // when it was honoured, UTC seconds

  bool operator==(const ForceRecord&) const = default;
};

struct StateDocument {
  int version = 2;
  std::string salt;    // format 1: hexadecimal digits, at least 32
  std::string key_id;  // format 2: 16 hexadecimal digits
  std::vector<ForceRecord> forces;
  std::vector<HostRecord> records;

  bool operator==(const StateDocument&) const = default;
};

/// Reads the whole text of a state file. Returns nothing when `text` can be
/// used (then `out` holds it), else the reason in a few words ("not a velmor
/// state file", "written by a newer version (format 3)", "empty"), with `out`
/// untouched. A host line that cannot be read (an unknown answer word or
/// rule, a field that is no address, ...) and an end line missing or counting
/// otherwise cost only themselves: `out` holds every other entry and
/// `skipped` (when given) says what was left out ("line 4 is not a valid
/// entry"); it is empty when nothing was. Reads only `text`.
std::optional<std::string> ParseStateFile(std::string_view text, StateDocument* out,
                                          std::string* skipped = nullptr);

/// The text of a state file that ParseStateFile reads back as `document`
/// (format 1 for a document of format 1, which keeps only its fields).
std::string FormatStateFile(const StateDocument& document);
/// The same, with room for `length` octets reserved: for a caller that has
/// measured the lines already (TrimStateDocument() does), so they are not
/// measured twice.
std::string FormatStateFile(const StateDocument& document, size_t length);

/// The length of the host line FormatStateFile writes for `record` in format
/// 2, its line end included.
size_t FormattedLineLength(const HostRecord& record);

/// "2026-12-20T18:05:00Z" for a moment in UTC seconds, and back; ParseUtcTime
/// takes exactly that form (years 1970 to 9999) and nothing else.
std::string FormatUtcTime(int64_t utc_seconds);
std::optional<int64_t> ParseUtcTime(std::string_view text);

}  // namespace velmor
