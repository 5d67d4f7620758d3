#include "platform/ini/profile_file.h"

#include "platform/limits.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsBlankLine(std::string_view line) { return TrimBlanks(line).empty(); }

// Names match by ASCII case folding only; other octets compare as they are.
std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool IsEnclosedInQuotes(std::string_view value) {
  return value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back();
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool IsWritableSectionName(std::string_view name) {
  return !name.empty() && TrimBlanks(name).size() == name.size() && !HasLineBreak(name) &&
         name.find(']') == std::string_view::npos;
}

bool IsWritableKeyName(std::string_view name) {
  return !name.empty() && TrimBlanks(name).size() == name.size() && !HasLineBreak(name) &&
         name.front() != ';' && name.front() != '[' && name.find('=') == std::string_view::npos;
}

// The value as it must stand after "=" to read back as itself.
std::string EncodeValue(std::string_view value) {
  bool needs_quotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                         IsEnclosedInQuotes(value));
  if (!needs_quotes) return std::string(value);
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted.append("\"").append(value).append("\"");
  return quoted;
}

std::optional<uint32_t> ParseHexPattern(std::string_view digits) {
  uint32_t pattern = 0;
  int significant = 0;
  for (char c : digits) {
    int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    if (significant > 0 || digit != 0) ++significant;
    if (significant > 8) return std::nullopt;
    pattern = (pattern << 4) | static_cast<uint32_t>(digit);
  }
  return pattern;
}

// The magnitude of a decimal number, or nothing past 2^31 (the largest
// magnitude a signed 32-bit value can have).
std::optional<int64_t> ParseDecimalMagnitude(std::string_view digits) {
  int64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > int64_t{1} << 31) return std::nullopt;
  }
  return magnitude;
}

}  // namespace

ProfileDocument::ProfileDocument(std::string text) : text_(std::move(text)) { Parse(); }

void ProfileDocument::Parse() {
  sections_.clear();
  std::string_view all(text_);
  size_t position = all.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
  Section* current = nullptr;  // nullptr before the first section and in a repeated one
  while (position < all.size()) {
    size_t line_feed = all.find('\n', position);
    size_t next = line_feed == std::string_view::npos ? all.size() : line_feed + 1;
    size_t end = line_feed == std::string_view::npos ? all.size() : line_feed;
    if (end > position && all[end - 1] == '\r') --end;
    std::string_view line = all.substr(position, end - position);
    std::string_view content = TrimBlanks(line);
    if (content.empty() || content.front() == ';') {
      // Blank line or comment.
    } else if (content.front() == '[') {
      size_t close = content.find(']');
      if (close != std::string_view::npos) {
        // Only the first section of a name counts; a later one is shadowed.
        auto [it, inserted] = sections_.try_emplace(Fold(TrimBlanks(content.substr(1, close - 1))));
        current = inserted ? &it->second : nullptr;
        if (current != nullptr) {
          current->last_content_end = end;
          current->last_next = next;
        }
      }
      // A "[" without "]" is neither a header nor a key: ignored.
    } else if (size_t equals = line.find('='); equals != std::string_view::npos && current) {
      std::string_view name = TrimBlanks(line.substr(0, equals));
      KeyLine key_line{position, end, position + equals};
      if (current->keys.try_emplace(Fold(name), key_line).second) {
        current->key_names.emplace_back(name);
      }
      current->last_content_end = end;
      current->last_next = next;
    }
    position = next;
  }
}

const ProfileDocument::Section* ProfileDocument::FindSection(std::string_view section) const {
  auto it = sections_.find(Fold(section));
  return it == sections_.end() ? nullptr : &it->second;
}

std::optional<std::string> ProfileDocument::Read(std::string_view section,
                                                 std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  auto it = found->keys.find(Fold(key));
  if (it == found->keys.end()) return std::nullopt;
  const KeyLine& line = it->second;
  std::string_view value = TrimBlanks(
      std::string_view(text_).substr(line.equals + 1, line.content_end - line.equals - 1));
  if (IsEnclosedInQuotes(value)) value = value.substr(1, value.size() - 2);
  return std::string(TruncateToCharacters(value, limits::kProfileMaxValueLength));
}

bool ProfileDocument::Contains(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  return found != nullptr && found->keys.contains(Fold(key));
}

std::vector<std::string> ProfileDocument::KeyNames(std::string_view section) const {
  const Section* found = FindSection(section);
  return found == nullptr ? std::vector<std::string>{} : found->key_names;
}

std::string ProfileDocument::LineEnd() const {
  std::string_view all(text_);
  size_t start = all.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
  size_t line_feed = all.find('\n', start);
  bool crlf = line_feed != std::string_view::npos && line_feed > start && all[line_feed - 1] == '\r';
  return crlf ? "\r\n" : "\n";
}

// The text with its last line ended. A last line ending in a lone CR gets only
// the LF, so that its content stays what it read as.
std::string ProfileDocument::TerminatedText() const {
  if (text_.empty() || text_.back() == '\n') return text_;
  if (std::string_view(text_) == kUtf8ByteOrderMark) return text_;
  return text_ + (text_.back() == '\r' ? std::string("\n") : LineEnd());
}

ProfileWriteResult ProfileDocument::Write(std::string_view section, std::string_view key,
                                          std::string_view value) {
  if (!IsWritableSectionName(section)) return ProfileWriteResult::kBadSectionName;
  if (!IsWritableKeyName(key)) return ProfileWriteResult::kBadKeyName;
  if (HasLineBreak(value)) return ProfileWriteResult::kBadValue;
  std::string key_line = std::string(key) + "=" + EncodeValue(value);
  std::string line_end = LineEnd();
  const Section* found = FindSection(section);
  if (found != nullptr) {
    auto it = found->keys.find(Fold(key));
    if (it != found->keys.end()) {
      text_.replace(it->second.name_begin, it->second.content_end - it->second.name_begin,
                    key_line);
    } else {
      size_t at = found->last_next;
      std::string inserted;
      if (at == text_.size()) {
        std::string terminated = TerminatedText();
        inserted = terminated.substr(text_.size());
      }
      inserted += key_line + line_end;
      text_.insert(at, inserted);
    }
  } else {
    std::string text = TerminatedText();
    std::string_view body = std::string_view(text).substr(
        text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0);
    if (!body.empty()) {
      // body ends in LF here; its last line starts after the LF before that one.
      size_t previous = body.size() >= 2 ? body.rfind('\n', body.size() - 2) : std::string_view::npos;
      size_t start = previous == std::string_view::npos ? 0 : previous + 1;
      std::string_view last_line = body.substr(start, body.size() - 1 - start);
      if (!last_line.empty() && last_line.back() == '\r') last_line.remove_suffix(1);
      if (!IsBlankLine(last_line)) text += line_end;
    }
    text.append("[").append(section).append("]").append(line_end);
    text.append(key_line).append(line_end);
    text_ = std::move(text);
  }
  Parse();
  return ProfileWriteResult::kWritten;
}

std::optional<int32_t> ParseProfileInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string_view rest = text.substr(i);
  size_t prefix = 0;
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    prefix = 1;
  } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
    prefix = 2;
  }
  std::string_view digits = rest.substr(prefix);
  if (digits.empty()) return std::nullopt;
  if (prefix > 0) {
    std::optional<uint32_t> pattern = ParseHexPattern(digits);
    if (!pattern) return std::nullopt;
    // Conversion to a signed type is modulo 2^32: the two's-complement reading.
    return static_cast<int32_t>(negative ? 0u - *pattern : *pattern);
  }
  std::optional<int64_t> magnitude = ParseDecimalMagnitude(digits);
  if (!magnitude) return std::nullopt;
  int64_t result = negative ? -*magnitude : *magnitude;
  if (result > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(result);
}

std::string_view TruncateToCharacters(std::string_view value, size_t max_characters) {
  size_t characters = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    bool continuation = (static_cast<unsigned char>(value[i]) & 0xC0) == 0x80;
    if (continuation) continue;
    if (characters == max_characters) return value.substr(0, i);
    ++characters;
  }
  return value;
}

}  // namespace platform
