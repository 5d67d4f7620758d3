/// Moments as seconds since 1970-01-01 00:00 UTC, and their local calendar
/// time, for times that are kept in a file and shown to the user later.
#pragma once

#include <cstdint>

#include "platform/os/clock.h"

namespace platform {

/// The current time in whole seconds since 1970-01-01 00:00 UTC.
int64_t NowUtcSeconds();

/// The local date and time (millisecond 0) of `utc_seconds`; UTC when the
/// system has no zone data for that moment.
LocalTime LocalTimeAt(int64_t utc_seconds);

}  // namespace platform
