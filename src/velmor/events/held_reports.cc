#include "velmor/events/held_reports.h"

namespace events {

namespace {

constexpr std::string_view kFirstLine = "velmor-held 1";

// Line breaks inside a name would split its line; they are written as blanks.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

std::string HeldReportKey(std::string_view host, std::string_view answer_time,
                          std::string_view answer_word) {
  return OneLine(host) + " " + OneLine(answer_time) + " " + OneLine(answer_word);
}

std::set<std::string> ParseHeldReports(std::string_view text) {
  std::set<std::string> keys;
  if (text.size() > kHeldReportsMaxBytes) return keys;
  size_t end = text.find('\n');
  if (end == std::string_view::npos || text.substr(0, end) != kFirstLine) return keys;
  size_t start = end + 1;
  while (start < text.size() && keys.size() < kHeldReportsMaxEntries) {
    end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // a last line cut short counts for nothing
    if (end > start) keys.emplace(text.substr(start, end - start));
    start = end + 1;
  }
  return keys;
}

std::string FormatHeldReports(const std::set<std::string>& keys) {
  std::string out(kFirstLine);
  out += '\n';
  for (const std::string& key : keys) out += key + "\n";
  return out;
}

}  // namespace events
