// Reading and writing the state file's text. The reader takes the file as
// bytes. A line it does not understand costs only that line: the others stay
// in force, so one damaged or hand-edited line ends at most one host's hold.
// What it reads back is never more than the writer could have written: known
// answer words and rules, addresses of address characters only, so nothing
// from the file reaches the console but what velmor itself would show.
#include "velmor/state_file.h"

#include <algorithm>
#include <array>

#include "platform/civil_time.h"
#include "platform/text_encoding.h"
#include "velmor/state_rules.h"
namespace velmor {

namespace {

constexpr std::string_view kFormatName = "velmor-state";
constexpr int kFormatVersion = 2;
constexpr int kFirstFormatVersion = 1;
constexpr size_t kKeyIdDigits = 16;
constexpr size_t kMaxAgentDigits = 64;
constexpr size_t kMaxAddressLength = 45;  // the longest IPv6 text, with an IPv4 tail
constexpr size_t kFirstFormatFields = 9;
constexpr size_t kHostFields = 14;
// The largest value of a signed 32-bit number, 2147483647; DecodeTtl refuses more, so the cast to
// uint32_t there loses nothing.
constexpr int64_t kMaxTtl = 0x7fffffff;
// The most line numbers a note on skipped lines names.
constexpr size_t kMaxNamedLines = 5;
// Bounds on the key in a format 1 file, in digits: 16 to 64 octets at two digits each.
// ParseStateFile also asks for an even count, so the digits make whole octets.
constexpr size_t kMinSaltDigits = 32;
constexpr size_t kMaxSaltDigits = 128;
constexpr size_t kFingerprintDigits = 64;
// Stands for an empty text, a zero time, a zero TTL and HostRule::kNone. A text that really is "-"
// therefore has to be escaped, which AppendField does.
constexpr std::string_view kEmptyField = "-";

struct RuleName {
  HostRule rule;
  std::string_view name;
};
// Serves both directions: NameOfRule writes from it and ParseHostLine reads by it. A rule added to
// HostRule but not here would be written as "-" and read back as kNone.
constexpr std::array<RuleName, 4> kRuleNames = {{{HostRule::kNone, "-"},
                                                 {HostRule::kHold, "hold"},
                                                 {HostRule::kBackOff, "backoff"},
                                                 {HostRule::kNoRepeat, "nochg"}}};

std::string_view NameOfRule(HostRule rule) {
  for (const RuleName& name : kRuleNames) {
    if (name.rule == rule) return name.name;
  }
  return kEmptyField;
}

// Octets that stay as they are in a text field: printable ASCII but "%".
bool IsPlainOctet(unsigned char c) { return c > 0x20 && c < 0x7f && c != '%'; }

// Writes one text field so that it holds no blank and no line end, which SplitFields and
// ParseStateFile split at. "a b%" becomes "a%20b%25". DecodeField undoes it, and
// FormattedLineLength counts by the same three cases, so a change here has to be made there too.
void AppendField(std::string& out, std::string_view value) {
  if (value.empty()) {
    out += kEmptyField;
    return;
  }
  // Keeps the one-character text "-" apart from an empty one, which is written as a bare "-".
  // Inside a longer text a "-" stays as it is.
  if (value == kEmptyField) {
    out += "%2D";
    return;
  }
  // Runs of plain octets go in whole; most fields are one such run.
  size_t plain = 0;
  // `plain` is the start of the run not yet copied. An octet that needs escaping first flushes the
  // run before it, then moves `plain` past itself.
  for (size_t i = 0; i < value.size(); ++i) {
    const auto octet = static_cast<unsigned char>(value[i]);
    if (IsPlainOctet(octet)) continue;
    out.append(value.data() + plain, i - plain);
    out += '%';
    platform::AppendHexOctet(out, octet, platform::HexLetters::kUpper);
    plain = i + 1;
  }
  // The run after the last escape, or the whole value when nothing was escaped.
  out.append(value.data() + plain, value.size() - plain);
}

// Appends `value` in decimal with zeros before it up to `width` digits.
void AppendPadded(std::string& out, int64_t value, size_t width) {
  // The digits are collected from the last to the first and written out backwards. The magnitude
  // of an int64_t has at most 19 digits, so 24 places are enough.
  char digits[24];
  size_t length = 0;
  // The sign is taken off in unsigned arithmetic because the lowest int64_t has no positive
  // counterpart and negating it directly would overflow.
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Runs at least once, so that 0 gives the digit "0" and not an empty text.
  do {
    digits[length++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) out += '-';
  // The width counts digits only, not the minus sign: 7 at width 2 is "07", and a number longer
  // than the width is written in full.
  for (size_t i = length; i < width; ++i) out += '0';
  while (length > 0) out += digits[--length];
}

// FormatUtcTime(), appended to `out` without a string of its own.
void AppendUtcTime(std::string& out, int64_t utc_seconds) {
  // Rounds down for times before 1970 too, where plain division would round towards zero. For -1
  // this gives day -1 and second 86399, that is 1969-12-31T23:59:59Z.
  const int64_t days = utc_seconds >= 0 ? utc_seconds / 86400 : (utc_seconds - 86399) / 86400;
  const int64_t second_of_day = utc_seconds - days * 86400;
  const platform::CivilDate date = platform::CivilFromDays(days);
  AppendPadded(out, date.year, 1);
  out += '-';
  AppendPadded(out, date.month, 2);
  out += '-';
  AppendPadded(out, date.day, 2);
  out += 'T';
  // For 1797789900 the second of the day is 65100: 65100 / 3600 is hour 18, 65100 / 60 % 60 is
  // minute 5, and 65100 % 60 is second 0.
  AppendPadded(out, second_of_day / 3600, 2);
  out += ':';
  AppendPadded(out, second_of_day / 60 % 60, 2);
  out += ':';
  AppendPadded(out, second_of_day % 60, 2);
  out += 'Z';
}

// Zero means "no time" throughout the state file, so the first second of 1970 cannot be told from
// an absent time.
void AppendTime(std::string& out, int64_t utc_seconds) {
  if (utc_seconds == 0) {
    out += kEmptyField;
  } else {
    AppendUtcTime(out, utc_seconds);
  }
}

std::string EncodeField(std::string_view value) {
  std::string out;
  AppendField(out, value);
  return out;
}

// Undoes AppendField: a bare "-" is the empty text and "%2D" is "-". Octets outside an escape are
// taken as they are, so the callers test what the decoded text may hold. A broken escape gives
// nothing, which is different from an empty string.
std::optional<std::string> DecodeField(std::string_view field) {
  if (field == kEmptyField) return std::string();
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    // Both digits must lie inside the field. "%4" has size 2, so i + 2 is already past its end and
    // the field is refused; "%41" has size 3 and passes.
    if (i + 2 >= field.size()) return std::nullopt;
    const int high = platform::HexDigitValue(field[i + 1]);
    const int low = platform::HexDigitValue(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Steps over the two digits; the loop's own step covers the "%".
    i += 2;
  }
  return out;
}

// Nothing means the field is unreadable, while 0 means it is validly empty. Callers have to test
// the optional and not the number.
std::optional<int64_t> DecodeTime(std::string_view field) {
  if (field == kEmptyField) return int64_t{0};
  return ParseUtcTime(field);
}

std::string EncodeTime(int64_t utc_seconds) {
  return utc_seconds == 0 ? std::string(kEmptyField) : FormatUtcTime(utc_seconds);
}

// Takes exactly `count` decimal digits, with no sign or blank. There is no overflow test, so
// callers bound the count first; the longest they allow is 10. A count of 0 succeeds with 0, which
// is why FormatVersionOf refuses an empty field itself. After a failure `value` is not to be used.
bool ParseDigits(std::string_view text, size_t count, int64_t* value) {
  if (text.size() != count) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  return true;
}

// The line's fields, split at single blanks.
std::vector<std::string_view> SplitFields(std::string_view line) {
  // The fields are views into the line, so they live only as long as the file's text does. There
  // is at least one field, even for an empty line, and two blanks in a row give an empty field
  // between them, which changes the count that the line parsers test.
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) return fields;
    start = blank + 1;
  }
}

// An address as the run writes it: empty, or IPv4 or IPv6 text.
bool IsAddressText(std::string_view text) {
  // Tests length and characters only and does not parse the address, so text of the right
  // characters in a meaningless order passes. The empty text passes too, for "no address".
  if (text.size() > kMaxAddressLength) return false;
  for (char c : text) {
    if (platform::HexDigitValue(c) < 0 && c != '.' && c != ':') return false;
  }
  return true;
}

// The length is tested before the digits are added up: ten digits make at most 9999999999, which
// fits an int64_t and is then held against kMaxTtl. So 2147483647 is read and 2147483648 refused.
std::optional<uint32_t> DecodeTtl(std::string_view field) {
  if (field == kEmptyField) return uint32_t{0};
  int64_t value = 0;
  if (field.size() > 10 || !ParseDigits(field, field.size(), &value) || value > kMaxTtl) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// kCurrentAnswer is accepted beside the words StatusOfWord knows, because a record may also hold
// it as its answer.
bool IsKnownAnswer(std::string_view word) {
  return word == kCurrentAnswer || StatusOfWord(word).has_value();
}

// Reads one "host" line, all or nothing: a single bad field refuses the whole line, so no
// half-filled record gets into the document. The fields are taken by position, in the order
// AppendHostLine writes them; a new or moved field has to change in both.
std::optional<HostRecord> ParseHostLine(const std::vector<std::string_view>& fields,
                                        int version) {
  // The count must match exactly, 9 fields for format 1 and 14 for format 2. All the indexing
  // below relies on this test.
  const size_t expected = version == kFirstFormatVersion ? kFirstFormatFields : kHostFields;
  if (fields.size() != expected || fields[0] != "host") return std::nullopt;
  HostRecord record;
  std::optional<std::string> host = DecodeField(fields[1]);
  std::optional<std::string> ipv4 = DecodeField(fields[3]);
  std::optional<std::string> ipv6 = DecodeField(fields[4]);
  std::optional<int64_t> time = DecodeTime(fields[5]);
  std::optional<std::string> answer = DecodeField(fields[6]);
  std::optional<int64_t> rule_end = DecodeTime(fields[8]);
  if (!host || !ipv4 || !ipv6 || !time || !answer || !rule_end) return std::nullopt;
  // The fingerprint is tested as it stands, without decoding, since it is written without
  // encoding. Upper-case digits are refused.
  if (fields[2].size() != kFingerprintDigits || !platform::IsLowerHex(fields[2])) {
    return std::nullopt;
  }
  if (!IsAddressText(*ipv4) || !IsAddressText(*ipv6) || !IsKnownAnswer(*answer)) {
    return std::nullopt;
  }
  // The flag is needed because "-" is a valid name for kNone, which is also the record's default:
  // the rule alone could not tell "none" from an unknown word.
  bool rule_known = false;
  for (const RuleName& name : kRuleNames) {
    if (fields[7] == name.name) {
      record.rule = name.rule;
      rule_known = true;
    }
  }
  if (!rule_known) return std::nullopt;
  // A format 1 line has none of these fields. They keep their defaults, which mean unknown or
  // none.
  if (version != kFirstFormatVersion) {
    std::optional<int64_t> used = DecodeTime(fields[9]);
    std::optional<uint32_t> ttl = DecodeTtl(fields[10]);
    std::optional<std::string> dns_ipv4 = DecodeField(fields[11]);
    std::optional<std::string> dns_ipv6 = DecodeField(fields[12]);
    std::optional<std::string> agent = DecodeField(fields[13]);
    // The agent may be empty or shorter than the maximum; only its upper length is bounded.
    if (!used || !ttl || !dns_ipv4 || !dns_ipv6 || !agent || !IsAddressText(*dns_ipv4) ||
        !IsAddressText(*dns_ipv6) || agent->size() > kMaxAgentDigits ||
        !platform::IsLowerHex(*agent)) {
      return std::nullopt;
    }
    record.used = *used;
    record.dns_ttl = *ttl;
    record.dns_ipv4 = std::move(*dns_ipv4);
    record.dns_ipv6 = std::move(*dns_ipv6);
    record.agent = std::move(*agent);
  }
  record.host_name = std::move(*host);
  record.fingerprint = std::string(fields[2]);
  record.sent_ipv4 = std::move(*ipv4);
  record.sent_ipv6 = std::move(*ipv6);
  record.time = *time;
  record.answer = std::move(*answer);
  record.rule_end = *rule_end;
  return record;
}

// The caller has already compared the first field with "force". A stamp is required, because the
// record would name no file without one, but the time may be "-" and is then 0.
std::optional<ForceRecord> ParseForceLine(const std::vector<std::string_view>& fields) {
  if (fields.size() != 3) return std::nullopt;
  std::optional<std::string> stamp = DecodeField(fields[1]);
  std::optional<int64_t> time = DecodeTime(fields[2]);
  if (!stamp || stamp->empty() || !time) return std::nullopt;
  return ForceRecord{std::move(*stamp), *time};
}

// "line 4", "lines 4, 7 and 9", "lines 4, 5, 6, 7, 8 and 3 more".
std::string LinesText(const std::vector<size_t>& lines) {
  std::string text = lines.size() == 1 ? "line " : "lines ";
  // At most five numbers are named. " and " comes before the last number only when all are named:
  // three give "4, 7 and 9", while seven give five with commas and then " and 2 more".
  const size_t named = std::min(lines.size(), kMaxNamedLines);
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
    text += std::to_string(lines[i]);
  }
  if (lines.size() > named) text += " and " + std::to_string(lines.size() - named) + " more";
  return text;
}

// The version of a first line "velmor-state N", or nothing.
std::optional<int64_t> FormatVersionOf(std::string_view line) {
  const std::vector<std::string_view> fields = SplitFields(line);
  int64_t version = 0;
  // At most nine digits, so the number fits an int as well, which the caller stores it in.
  if (fields.size() != 2 || fields[0] != kFormatName || fields[1].empty() ||
      fields[1].size() > 9 || !ParseDigits(fields[1], fields[1].size(), &version)) {
    return std::nullopt;
  }
  return version;
}

// Writes the line that ParseHostLine reads, field for field in the same order. FormattedLineLength
// measures the format 2 line without writing it, so any change here has to be made in all three.
void AppendHostLine(std::string& text, const HostRecord& record, bool first_format) {
  const std::string_view rule_name = NameOfRule(record.rule);
  // Piece by piece into `text`: a file of many entries is written without a
  // temporary string per field.
  auto field = [&text](std::string_view value) {
    text += ' ';
    AppendField(text, value);
  };
  auto time = [&text](int64_t utc_seconds) {
    text += ' ';
    AppendTime(text, utc_seconds);
  };
  text += "host";
  field(record.host_name);
  text += ' ';
  // Written without escaping, so a record must hold a fingerprint of 64 lower-case hexadecimal
  // digits; with anything else the line would not be read back.
  text += record.fingerprint;
  field(record.sent_ipv4);
  field(record.sent_ipv6);
  time(record.time);
  field(record.answer);
  text += ' ';
  text += rule_name;
  time(record.rule_end);
  // Format 1 ends after the rule's end. More fields would fail the exact count that ParseHostLine
  // asks for.
  if (!first_format) {
    time(record.used);
    text += ' ';
    if (record.dns_ttl == 0) {
      text += kEmptyField;
    } else {
      AppendPadded(text, record.dns_ttl, 1);
    }
    field(record.dns_ipv4);
    field(record.dns_ipv6);
    field(record.agent);
  }
  text += '\n';
}

}  // namespace

std::string FormatUtcTime(int64_t utc_seconds) {
  std::string text;
  AppendUtcTime(text, utc_seconds);
  return text;
}

std::optional<int64_t> ParseUtcTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test above keeps all these positions inside the text. ParseDigits takes no sign, so
  // a year such as "+026" fails here.
  if (!ParseDigits(text.substr(0, 4), 4, &year) || !ParseDigits(text.substr(5, 2), 2, &month) ||
      !ParseDigits(text.substr(8, 2), 2, &day) || !ParseDigits(text.substr(11, 2), 2, &hour) ||
      !ParseDigits(text.substr(14, 2), 2, &minute) ||
      !ParseDigits(text.substr(17, 2), 2, &second)) {
    return std::nullopt;
  }
  // The day has only a lower bound here, as its upper one depends on the month and is tested below
  // by converting there and back. A leap second written as 60 is refused.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  // For 2026-02-29 the day number turns back into 2026-03-01, which differs from what was read, so
  // the text is refused.
  const int64_t days = platform::DaysFromCivil({year, month, day});
  // A day past the month's end would roll over into the next month.
  if (platform::CivilFromDays(days) != platform::CivilDate{year, month, day}) return std::nullopt;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Takes the text line by line: the format line, the key line, then entries up to the end line.
// Damage to the first two lines, a newer format or a broken bound refuses the file, while damage
// further on is collected in `bad_lines` and `count_note` and only reported. All goes into a local
// document that is moved to `out` at the very end, so an early return leaves `out` as it was.
std::optional<std::string> ParseStateFile(std::string_view text, StateDocument* out,
                                          std::string* skipped) {
  if (text.size() > kStateFileMaxBytes) return "larger than 1 MiB";
  StateDocument document;
  size_t line_number = 0;
  std::vector<size_t> bad_lines;
  std::string count_note;
  bool ended = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The text shrinks by one line each round, its line end included. A last line without one
    // takes all that is left, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Lets a file saved with CR LF line ends be read; the CR would otherwise become part of the
    // last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_number;
    if (line_number == 1) {
      std::optional<int64_t> version = FormatVersionOf(line);
      // Without its line end the version may have lost digits, so even a well-formed first line is
      // refused then.
      if (!version || end == std::string_view::npos) return "not a velmor state file";
      if (*version > kFormatVersion) {
        return "written by a newer version (format " + std::to_string(*version) + ")";
      }
      if (*version < kFirstFormatVersion) return "not a velmor state file";
      document.version = static_cast<int>(*version);
      continue;
    }
    const std::vector<std::string_view> fields = SplitFields(line);
    if (line_number == 2) {
      // The key's line: without it no fingerprint can be checked.
      const bool first_format = document.version == kFirstFormatVersion;
      const std::string_view name = first_format ? "salt" : "key";
      const std::string_view value = fields.size() == 2 ? fields[1] : std::string_view();
      // The count of fields is tested first; `value` is empty when it is wrong. Format 1 holds the
      // key itself, of variable length, and format 2 only its identifier of fixed length.
      const bool valid = fields.size() == 2 && fields[0] == name && platform::IsLowerHex(value) &&
                         (first_format ? value.size() >= kMinSaltDigits &&
                                             value.size() <= kMaxSaltDigits &&
                                             value.size() % 2 == 0
                                       : value.size() == kKeyIdDigits);
      if (!valid) return "line 2 is not a valid " + std::string(name);
      (first_format ? document.salt : document.key_id) = std::string(value);
      continue;
    }
    // After the end line every line is out of place, a further end line and a blank one included.
    if (ended) {
      bad_lines.push_back(line_number);
      continue;
    }
    // An end line without its line end could have lost digits of its count. It is not taken as the
    // end, but falls through to ParseHostLine and is listed as a bad line.
    if (fields.size() == 2 && fields[0] == "end" && end != std::string_view::npos) {
      // The count is of the entry lines, those left out included.
      const size_t lines = document.records.size() + bad_lines.size();
      // ParseDigits leaves this alone or fills it only in part on failure, but the comparison
      // below is reached only after it succeeded.
      int64_t count = -1;
      if (fields[1].size() > 9 || !ParseDigits(fields[1], fields[1].size(), &count) ||
          count != static_cast<int64_t>(lines)) {
        count_note = "line " + std::to_string(line_number) + " counts " +
                     std::string(fields[1]) + " entries, the file holds " +
                     std::to_string(lines);
      }
      ended = true;
      continue;
    }
    // "force" lines belong to format 2 only. In format 1, or past the sixteenth, such a line goes
    // on to ParseHostLine, which refuses it because its first word is not "host".
    if (!fields.empty() && fields[0] == "force" && document.version != kFirstFormatVersion &&
        document.forces.size() < kStateFileMaxForces) {
      std::optional<ForceRecord> force = ParseForceLine(fields);
      if (force && end != std::string_view::npos) {
        document.forces.push_back(std::move(*force));
      } else {
        bad_lines.push_back(line_number);
      }
      continue;
    }
    // Comes after the test for the end line, so a file of exactly 10000 entries is still read. Any
    // other line after the 10000th record that gets here refuses the whole file, readable or not.
    if (document.records.size() == kStateFileMaxEntries) {
      return "more than " + std::to_string(kStateFileMaxEntries) + " entries";
    }
    // A last line without its line end may be cut short: it is not used.
    std::optional<HostRecord> record = ParseHostLine(fields, document.version);
    if (!record || end == std::string_view::npos) {
      bad_lines.push_back(line_number);
      continue;
    }
    document.records.push_back(std::move(*record));
  }
  // No line at all means the text was empty; one line means it stops before the key's line.
  if (line_number == 0) return "empty";
  if (line_number == 1) return "cut short";
  std::string note;
  if (!bad_lines.empty()) {
    note = LinesText(bad_lines) + (bad_lines.size() == 1 ? " is not a valid entry"
                                                         : " are not valid entries");
  }
  // Replaces nothing, since a note on the count is only made where the end line was found.
  if (!ended) count_note = "it is cut short (no end line)";
  if (!count_note.empty()) note += (note.empty() ? "" : "; ") + count_note;
  // Set on every success, to an empty text when nothing was left out, so a caller never sees an
  // older note. A refused file leaves it alone.
  if (skipped != nullptr) *skipped = std::move(note);
  *out = std::move(document);
  return std::nullopt;
}

std::string FormatStateFile(const StateDocument& document) {
  // FormattedLineLength measures format 2 lines only, so a format 1 document is written with no
  // room reserved and the string grows as needed.
  if (document.version == kFirstFormatVersion) return FormatStateFile(document, 0);
  // 64 octets cover the format, key and end lines, and 128 are allowed for each "force" line. This
  // is an estimate that only sizes the buffer.
  size_t length = 64 + 128 * document.forces.size();
  for (const HostRecord& record : document.records) length += FormattedLineLength(record);
  return FormatStateFile(document, length);
}

// `length` is only a hint: one too small costs a reallocation, not text. The document is written
// as it is, with no test of its values, so an answer word or address that ParseHostLine refuses
// would be lost on the next read.
std::string FormatStateFile(const StateDocument& document, size_t length) {
  const bool first_format = document.version == kFirstFormatVersion;
  std::string text;
  text.reserve(length);
  text += std::string(kFormatName) + " " + std::to_string(document.version) + "\n";
  text += first_format ? "salt " + document.salt + "\n" : "key " + document.key_id + "\n";
  if (!first_format) {
    for (const ForceRecord& force : document.forces) {
      text += "force " + EncodeField(force.file_stamp) + " " + EncodeTime(force.time) + "\n";
    }
  }
  for (const HostRecord& record : document.records) {
    AppendHostLine(text, record, first_format);
  }
  // Counts the host lines; the "force" lines are not part of the number.
  text += "end " + std::to_string(document.records.size()) + "\n";
  return text;
}

// Adds up what AppendHostLine would write, without building the line. An octet that is not plain
// counts 3, as "%" and two digits. FormatStateFile sums these lengths to reserve its buffer.
size_t FormattedLineLength(const HostRecord& record) {
  auto field = [](std::string_view value) -> size_t {
    if (value.empty()) return kEmptyField.size();
    // "%2D", as AppendField writes it.
    if (value == kEmptyField) return 3;
    size_t length = 0;
    for (char c : value) length += IsPlainOctet(static_cast<unsigned char>(c)) ? 1 : 3;
    return length;
  };
  auto time = [](int64_t utc_seconds) -> size_t {
    constexpr int64_t kYear10000 = 253402300800;  // four-digit years have 20 characters
    if (utc_seconds == 0) return kEmptyField.size();
    // Times in the usual range need no formatting. Those before 1970 or from the year 10000 on may
    // have another length and are formatted to be measured.
    return utc_seconds > 0 && utc_seconds < kYear10000 ? 20 : FormatUtcTime(utc_seconds).size();
  };
  const std::string_view rule_name = NameOfRule(record.rule);
  const size_t ttl = record.dns_ttl == 0 ? kEmptyField.size()
                                         : std::to_string(record.dns_ttl).size();
  // "host", 13 blanks between the 14 fields, and the line end.
  return 4 + 13 + 1 + field(record.host_name) + record.fingerprint.size() +
         field(record.sent_ipv4) + field(record.sent_ipv6) + time(record.time) +
         field(record.answer) + rule_name.size() + time(record.rule_end) + time(record.used) +
         ttl + field(record.dns_ipv4) + field(record.dns_ipv6) + field(record.agent);
}

}  // namespace velmor
