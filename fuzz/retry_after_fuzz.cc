// Fuzz target: the Retry-After header value of a provider's answer.
//
// The input is the header's value. It is read at one moment and at a moment
// 1000 s later. Properties: reading never fails; a wait, when there is one, is
// never negative; blanks around the value change nothing; and the later
// reading waits no longer, and at most 1000 s less (a count of seconds waits
// the same, a date comes 1000 s nearer or has passed).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "u_tools/providers/retry_after.h"

namespace {

constexpr int64_t kNow = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr int64_t kLater = 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::optional<int64_t> wait = u_tools::providers::RetryAfterSeconds(value, kNow);
  if (wait) FUZZ_CHECK(*wait >= 0);

  const std::string padded = " \t" + std::string(value) + "\t ";
  FUZZ_CHECK(u_tools::providers::RetryAfterSeconds(padded, kNow) == wait);

  const std::optional<int64_t> later =
      u_tools::providers::RetryAfterSeconds(value, kNow + kLater);
  FUZZ_CHECK(later.has_value() == wait.has_value());
  if (wait) FUZZ_CHECK(*later <= *wait && *later >= *wait - kLater);
  return 0;
}
