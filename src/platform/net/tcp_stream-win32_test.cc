// TCP and UDP over Winsock against loopback sockets of the test's own: the
// places where Windows reports differently from POSIX (a refused connect in
// select()'s exception set, ICMP "port unreachable" as WSAECONNRESET, a
// datagram longer than the buffer as WSAEMSGSIZE).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/error.h"
#include "platform/net/tcp_stream.h"
#include "platform/net/udp_socket.h"
#include "support/loopback_socket-win32.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const IpAddress kLoopback = IpAddress::V4(127, 0, 0, 1);

using test_support::LoopbackSocket;

// The error that `action` raises, as kind and message.
template <typename Action>
std::string FailureOf(Action action) {
  try {
    action();
  } catch (const Error& error) {
    return error.kind() + ": " + error.message();
  }
  return "no error";
}

// Wine's ntdll exports its version; Windows' does not.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(WindowsTcpStream, RefusedConnectRaisesTheWinsockNumberAndText) {
  LoopbackSocket closed(SOCK_STREAM);
  uint16_t port = closed.port();
  closed.Close();
  std::string failure = FailureOf([&] {
    TcpStream::Connect(kLoopback, port, Clock::now() + milliseconds(5000), milliseconds(1000));
  });
  EXPECT_TRUE(StartsWith(failure, "EIdSocketError: Socket-Fehler # 10061")) << failure;
  EXPECT_TRUE(failure.size() > 2 && failure.substr(failure.size() - 2) == "\r\n") << failure;
  EXPECT_EQ(failure.find("\r\n"), failure.size() - 2) << "the system's text keeps a line end";
}

TEST(WindowsTcpStream, ExchangesOctetsAndTimesOutOnASilentPeer) {
  LoopbackSocket listener(SOCK_STREAM);
  auto stream = TcpStream::Connect(kLoopback, listener.port(), Clock::now() + milliseconds(5000),
                                   milliseconds(300));
  SOCKET peer = accept(listener.get(), nullptr, nullptr);
  ASSERT_NE(peer, INVALID_SOCKET);

  const uint8_t request[] = {'G', 'E', 'T'};
  stream->Write(request, sizeof request);
  char seen[3] = {};
  EXPECT_EQ(recv(peer, seen, 3, MSG_WAITALL), 3);
  EXPECT_EQ(std::string(seen, 3), "GET");

  uint8_t buffer[16];
  auto started = Clock::now();
  EXPECT_EQ(FailureOf([&] { stream->Read(buffer, sizeof buffer); }),
            "EIdReadTimeout: Read timed out.");
  EXPECT_GE(Clock::now() - started, milliseconds(250));

  send(peer, "ok", 2, 0);
  shutdown(peer, SD_SEND);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 2u);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0u);  // orderly close
  closesocket(peer);
}

TEST(WindowsUdpSocket, TakesDatagramsCutToTheBufferAndTimesOut) {
  LoopbackSocket server(SOCK_DGRAM);
  UdpSocket client(kLoopback, server.port());
  const uint8_t query[] = {1, 2, 3};
  client.Send(query);

  char got[16];
  sockaddr_in from{};
  int from_length = sizeof from;
  ASSERT_EQ(recvfrom(server.get(), got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from),
                     &from_length),
            3);
  const char reply[] = "0123456789";
  sendto(server.get(), reply, 10, 0, reinterpret_cast<sockaddr*>(&from), from_length);
  auto datagram = client.Receive(4, Clock::now() + milliseconds(2000));
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(std::string(datagram->begin(), datagram->end()), "0123");

  auto started = Clock::now();
  EXPECT_EQ(client.Receive(4, started + milliseconds(200)), std::nullopt);
  EXPECT_GE(Clock::now() - started, milliseconds(150));
}

TEST(WindowsUdpSocket, ClosedPeerPortRaisesOnReceive) {
  if (RunningUnderWine()) {
    GTEST_SKIP() << "Wine does not pass ICMP port-unreachable on to connected UDP sockets";
  }
  LoopbackSocket closed(SOCK_DGRAM);
  uint16_t port = closed.port();
  closed.Close();
  UdpSocket client(kLoopback, port);
  const uint8_t query[] = {1, 2, 3};
  client.Send(query);
  std::string failure =
      FailureOf([&] { client.Receive(512, Clock::now() + milliseconds(2000)); });
  EXPECT_TRUE(StartsWith(failure, "EIdSocketError: Socket-Fehler # 10054")) << failure;
}

}  // namespace
}  // namespace platform
