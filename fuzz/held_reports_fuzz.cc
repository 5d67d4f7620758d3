// Fuzz target: the reader of the file of reported holds. Properties: it
// keeps at most its cap of lines, none of them empty or holding a line end,
// and what it read is read back the same after being written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "velmor/events/held_reports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::set<std::string> keys = events::ParseHeldReports(text);
  FUZZ_CHECK(keys.size() <= events::kHeldReportsMaxEntries);
  for (const std::string& key : keys) {
    FUZZ_CHECK(!key.empty() && key.find('\n') == std::string::npos);
  }
  const std::string written = events::FormatHeldReports(keys);
  if (written.size() <= events::kHeldReportsMaxBytes) {
    FUZZ_CHECK(events::ParseHeldReports(written) == keys);
  }
  return 0;
}
