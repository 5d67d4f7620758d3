// The console's control events end every socket wait under Winsock, where
// select() cannot be woken: the stop recorded on the console's thread is seen
// within the wait's slice.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/net/tcp_stream.h"
#include "platform/net/udp_socket.h"
#include "platform/os/run_end-win32.h"
#include "platform/os/run_end.h"
#include "support/loopback_socket-win32.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const IpAddress kLoopback = IpAddress::V4(127, 0, 0, 1);

// A socket of the test on 127.0.0.1 that never answers: a listening stream
// socket (the connection waits in its queue) or a bound datagram socket.
using SilentPeer = test_support::LoopbackSocket;

class RunEndWin32Test : public ::testing::Test {
 protected:
  void TearDown() override { ForgetRunEnd(); }
};

void ExpectStopped(void (*wait)(uint16_t port), uint16_t port, const std::string& message) {
  try {
    wait(port);
    ADD_FAILURE() << "the wait ended without an error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kRunStopped);
    EXPECT_EQ(error.message(), message);
  }
}

void ReadFromSilentServer(uint16_t port) {
  auto stream = TcpStream::Connect(kLoopback, port, Clock::now() + 30s, 30000ms);
  uint8_t octet;
  stream->Read(&octet, 1);
}

void AwaitSilentDnsServer(uint16_t port) {
  UdpSocket socket(kLoopback, port);
  const uint8_t query[] = {1, 2, 3};
  socket.Send(query);
  socket.Receive(512, Clock::now() + 30s);
}

TEST_F(RunEndWin32Test, CtrlBreakAndCtrlCEndTheWaitInProgress) {
  const struct {
    DWORD event;
    const char* name;
  } events[] = {{CTRL_BREAK_EVENT, "Ctrl+Break"}, {CTRL_C_EVENT, "Ctrl+C"}};
  for (const auto& e : events) {
    SCOPED_TRACE(e.name);
    const std::string message =
        std::string("The run was stopped (") + e.name + "); the request in progress was abandoned.";
    SilentPeer tcp(SOCK_STREAM);
    SilentPeer udp(SOCK_DGRAM);
    for (auto wait : {&ReadFromSilentServer, &AwaitSilentDnsServer}) {
      std::thread console([&] {
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(win32::ConsoleStopHandler(e.event), TRUE);
      });
      const Clock::time_point start = Clock::now();
      ExpectStopped(wait, wait == &ReadFromSilentServer ? tcp.port() : udp.port(), message);
      EXPECT_LT(Clock::now() - start, 10s);
      console.join();
      // A second one is left to the system, which ends the process.
      EXPECT_EQ(win32::ConsoleStopHandler(e.event), FALSE);
      ForgetRunEnd();
    }
  }
}

TEST_F(RunEndWin32Test, NoConnectionStartsOnceTheConsoleWasClosed) {
  SilentPeer tcp(SOCK_STREAM);
  // The close holds the console's thread until the process ends.
  std::thread([] { win32::ConsoleStopHandler(CTRL_CLOSE_EVENT); }).detach();
  for (int i = 0; i < 200 && !RunStopRequested(); ++i) std::this_thread::sleep_for(10ms);
  ExpectStopped(&ReadFromSilentServer, tcp.port(),
                "The run was stopped (the console was closed); the request in progress was "
                "abandoned.");
}

}  // namespace
}  // namespace platform
