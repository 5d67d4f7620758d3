// Every wait for the network ends when the run ends: at the run's deadline, or
// at once when a stop signal arrives, however far off the wait's own bound
// lies; and once the run has ended no new wait starts.
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/net/net_address.h"
#include "platform/net/tcp_stream.h"
#include "platform/net/udp_socket.h"
#include "platform/os/run_end.h"
#include "support/fake_name_lookup.h"
#include "support/scripted_server.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const IpAddress kLoopback = IpAddress::V4(127, 0, 0, 1);

// Each case ends with no deadline and no stop, whatever it left behind.
class RunEndTest : public ::testing::Test {
 protected:
  void TearDown() override { ForgetRunEnd(); }
};

// A bound UDP socket on loopback that never answers.
class SilentUdpPeer {
 public:
  SilentUdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentUdpPeer() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The waits under test, each of which would last 30 s on its own.
struct Wait {
  const char* name;
  std::function<void(uint16_t tcp_port, uint16_t udp_port)> run;
};

const Wait kWaits[] = {
    {"a read from a silent server",
     [](uint16_t tcp_port, uint16_t) {
       auto stream = TcpStream::Connect(kLoopback, tcp_port, Clock::now() + 30s, 30000ms);
       uint8_t octet;
       stream->Read(&octet, 1);
     }},
    {"a DNS reply that never comes",
     [](uint16_t, uint16_t udp_port) {
       UdpSocket socket(kLoopback, udp_port);
       const uint8_t query[] = {1, 2, 3};
       socket.Send(query);
       socket.Receive(512, Clock::now() + 30s);
     }},
    {"a name lookup that takes its time",
     [](uint16_t, uint16_t) {
       test_support::FakeNameLookup names({{"slow.example", {kLoopback}}}, 30000ms);
       ResolveHost("slow.example", AddressFamily::kIPv4, Clock::now() + 30s);
     }},
};

// Runs `wait`, expecting the run's end as `kind`; returns how long it took.
Clock::duration ExpectRunEnd(const Wait& wait, const std::string& kind) {
  test_support::ScriptedServer server({{test_support::ScriptedReply{"", false, true}}});
  SilentUdpPeer udp;
  const Clock::time_point start = Clock::now();
  try {
    wait.run(server.port(), udp.port());
    ADD_FAILURE() << "the wait ended without an error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind) << error.message();
  }
  return Clock::now() - start;
}

TEST_F(RunEndTest, TheDeadlineEndsEveryWait) {
  for (const Wait& wait : kWaits) {
    SCOPED_TRACE(wait.name);
    SetRunDeadline(Clock::now() + 300ms, std::chrono::seconds(150));
    EXPECT_LT(ExpectRunEnd(wait, kind::kRunDeadline), 10s);
    ForgetRunEnd();
  }
  SetRunDeadline(Clock::now() - 1ms, std::chrono::seconds(150));
  try {
    RaiseIfRunEnded();
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(),
              "The run took longer than its 150 s (RunSeconds); the request in progress was "
              "abandoned.");
    EXPECT_TRUE(EndsTheRun(error));
  }
}

TEST_F(RunEndTest, AStopSignalEndsEveryWaitAtOnce) {
  CatchStopRequests();
  for (const Wait& wait : kWaits) {
    SCOPED_TRACE(wait.name);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      CatchStopRequests();  // each handler is used once
      std::thread signaller([signal_number] {
        std::this_thread::sleep_for(200ms);
        kill(getpid(), signal_number);
      });
      EXPECT_LT(ExpectRunEnd(wait, kind::kRunStopped), 10s);
      signaller.join();
      ForgetRunEnd();
    }
  }
}

TEST_F(RunEndTest, NothingNewStartsOnceTheRunHasEnded) {
  CatchStopRequests();
  raise(SIGTERM);  // handled before raise() returns
  test_support::ScriptedServer server({{test_support::ScriptedReply{"HTTP/1.1 200 OK\r\n\r\n"}}});
  try {
    TcpStream::Connect(kLoopback, server.port(), Clock::now() + 30s, 30000ms);
    ADD_FAILURE() << "connected";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kRunStopped);
    EXPECT_EQ(error.message(),
              "The run was stopped (SIGTERM); the request in progress was abandoned.");
  }
  EXPECT_EQ(server.connections_accepted(), 0);
  UdpSocket socket(kLoopback, 9);
  const uint8_t query[] = {1};
  EXPECT_THROW(socket.Send(query), Error);
}

}  // namespace
}  // namespace platform
