// Fuzz target: the state file reader, with a write-then-read round trip.
//
// Input: the file's text. Properties:
//   - a text that reads is a document that the writer turns into a text that
//     reads back as the same document, and writing that again gives the same
//     text (the writer's form is a fixed point);
//   - what the writer writes reads back with no line left out;
//   - a refused text leaves the output untouched and names a reason;
//   - no document holds more than the bounded number of entries.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "velmor/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  velmor::StateDocument document;
  document.salt = "untouched";
  std::string skipped;
  const std::optional<std::string> reason = velmor::ParseStateFile(text, &document, &skipped);
  if (reason) {
    FUZZ_CHECK(!reason->empty());
    FUZZ_CHECK(document.salt == "untouched" && document.records.empty());
    return 0;
  }
  FUZZ_CHECK(document.records.size() <= velmor::kStateFileMaxEntries);
  const std::string written = velmor::FormatStateFile(document);
  velmor::StateDocument again;
  std::string skipped_again = "unset";
  FUZZ_CHECK(!velmor::ParseStateFile(written, &again, &skipped_again));
  FUZZ_CHECK(skipped_again.empty());
  FUZZ_CHECK(again == document);
  FUZZ_CHECK(velmor::FormatStateFile(again) == written);
  return 0;
}
