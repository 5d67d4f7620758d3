/// The messages between the bench and its launcher, a small process that
/// starts every measured program. Measuring from a small process matters:
/// the kernel counts the memory that a child shares with its parent before
/// exec in the child's peak RSS, so a child forked from the bench itself
/// would report the bench's size. Both ends run on the same machine, so
/// integers go in host byte order. Reads of a closed pipe return false;
/// nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct LaunchRequest {
  std::vector<std::string> argv;  // argv[0] is the path executed
  std::vector<std::string> env;   // NAME=value entries, the whole environment
  std::string cwd;
  std::string output_path;  // stdout and stderr; empty for /dev/null
  uint32_t timeout_ms = 30000;
};

enum class LaunchOutcome : int32_t {
  kExited = 0,
  kSignalled = 1,
  kTimedOut = 2,     // killed by the launcher after timeout_ms
  kSpawnFailed = 3,  // code holds the errno
};

struct LaunchResult {
  LaunchOutcome outcome = LaunchOutcome::kSpawnFailed;
  int32_t code = 0;     // exit code, signal number or errno
  int64_t wall_ns = 0;  // from just before fork to the return of wait4
  int64_t user_ns = 0;
  int64_t system_ns = 0;
  int64_t max_rss_kib = 0;
};

/// Writes all of `data`; false when the pipe is gone.
bool WriteAll(int fd, const void* data, size_t size);
/// Reads exactly `size` octets; false on end of file or a failure.
bool ReadExact(int fd, void* data, size_t size);

bool SendRequest(int fd, const LaunchRequest& request);
/// Strings and lists longer than the caps below are refused (false).
bool ReceiveRequest(int fd, LaunchRequest* request);
bool SendResult(int fd, const LaunchResult& result);
bool ReceiveResult(int fd, LaunchResult* result);

inline constexpr uint32_t kMaxLaunchString = 1 << 16;
inline constexpr uint32_t kMaxLaunchList = 256;

}  // namespace bench
