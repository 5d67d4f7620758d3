/// The POSIX side of the run's end (run_end.h) that the socket waits use.
#pragma once

namespace platform {

/// A descriptor that turns readable once a stop has been asked for, to be
/// polled beside the socket; -1 before CatchStopRequests (poll() skips it).
int StopWakeDescriptor();

}  // namespace platform
