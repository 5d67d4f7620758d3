/// Winsock's start-up and select()'s time-out, shared by the Windows socket
/// files of this folder.
#pragma once

#include <winsock2.h>

#include <chrono>

namespace platform::win32 {

/// Starts Winsock once for the process (version 2.2); it stays up until the
/// process ends. Raises EIdSocketError when Winsock cannot be started.
void RequireWinsock();

/// The longest single select(): a stop recorded by the console's thread
/// (run_end.h) cannot wake select(), so every wait looks at it this often.
inline constexpr std::chrono::milliseconds kStopCheckInterval{100};

/// The time-out of one select() until `deadline`: PollTimeoutMilliseconds()
/// as the timeval that select() takes, at most kStopCheckInterval.
timeval SelectTimeout(std::chrono::steady_clock::time_point deadline);

}  // namespace platform::win32
