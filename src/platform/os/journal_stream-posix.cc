#include "platform/os/journal_stream-posix.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>

namespace platform::posix {

namespace {

// A decimal number that is all of `text`.
bool ReadNumber(std::string_view text, uintmax_t& number) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && stop == end;
}

}  // namespace

bool IsJournalStream(std::string_view journal_stream, int descriptor) {
  const size_t colon = journal_stream.find(':');
  if (colon == std::string_view::npos) return false;
  uintmax_t device = 0;
  uintmax_t inode = 0;
  if (!ReadNumber(journal_stream.substr(0, colon), device) ||
      !ReadNumber(journal_stream.substr(colon + 1), inode)) {
    return false;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  return static_cast<uintmax_t>(status.st_dev) == device &&
         static_cast<uintmax_t>(status.st_ino) == inode;
}

std::string PrefixedLines(std::string_view prefix, std::string_view text) {
  std::string lines;
  lines.reserve(prefix.size() + text.size() + 1);
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    lines.append(prefix);
    lines.append(text.substr(start, end == std::string_view::npos ? end : end + 1 - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  lines += '\n';
  return lines;
}

}  // namespace platform::posix
