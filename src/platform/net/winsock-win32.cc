// Winsock start-up and select() time-outs for the Windows socket files.
#include <winsock2.h>

#include <algorithm>

#include "platform/net/net_address.h"
#include "platform/net/poll_timeout.h"
#include "platform/net/winsock-win32.h"

namespace platform::win32 {

namespace {

// Owns the process's Winsock registration.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data{};
    result_ = WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() {
    if (result_ == 0) WSACleanup();
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

  int result() const { return result_; }

 private:
  int result_;
};

}  // namespace

void RequireWinsock() {
  static const WinsockSession session;
  if (session.result() != 0) RaiseSocketError(session.result());
}

timeval SelectTimeout(std::chrono::steady_clock::time_point deadline) {
  const int left =
      std::min<int>(PollTimeoutMilliseconds(deadline, std::chrono::steady_clock::now()),
                    static_cast<int>(kStopCheckInterval.count()));
  timeval wait{};
  wait.tv_sec = left / 1000;
  wait.tv_usec = (left % 1000) * 1000;
  return wait;
}

}  // namespace platform::win32
