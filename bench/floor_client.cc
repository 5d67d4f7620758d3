// Blocking sockets with receive and send time-outs; TLS over the socket
// directly. Answers are read by Content-Length, which is all the bed sends.
#include "floor_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

#include "socket_address.h"
#include "support/dns_packet_builder.h"

namespace bench {

namespace {

constexpr int kWaitSeconds = 5;
constexpr size_t kMaxAnswerBytes = 64 * 1024;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("floor client: " + what);
}

class Socket {
 public:
  // Without `time_limits` a receive blocks until a datagram comes: for the
  // short-lived question sockets, whose first one has the limit.
  explicit Socket(int type, int family = AF_INET, bool time_limits = true)
      : fd_(socket(family, type | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) Fail("socket: " + std::string(strerror(errno)));
    if (!time_limits) return;
    timeval wait{kWaitSeconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
  }
  ~Socket() { close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void Connect(const std::string& address, uint16_t port) {
    sockaddr_storage where;
    const socklen_t size = SocketAddressOf(address, port, &where);
    if (size == 0) Fail("not an IP address: " + address);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&where), size) != 0) {
      Fail("connect to " + address + ": " + strerror(errno));
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A byte stream over TCP, with TLS when `ssl` is set.
struct Stream {
  int fd;
  SSL* ssl = nullptr;

  void Write(const std::string& data) const {
    if (ssl != nullptr) {
      if (SSL_write(ssl, data.data(), static_cast<int>(data.size())) !=
          static_cast<int>(data.size())) {
        Fail("TLS write");
      }
      return;
    }
    if (send(fd, data.data(), data.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(data.size())) {
      Fail("send");
    }
  }

  size_t Read(char* data, size_t size) const {
    long got =
        ssl != nullptr ? SSL_read(ssl, data, static_cast<int>(size)) : recv(fd, data, size, 0);
    if (got <= 0) Fail("the bed closed the connection or did not answer");
    return static_cast<size_t>(got);
  }
};

// One request and its answer (status 200, body by Content-Length).
void Exchange(const Stream& stream, const std::string& request) {
  stream.Write(request);
  std::string answer;
  char buffer[4096];
  size_t head_end;
  while ((head_end = answer.find("\r\n\r\n")) == std::string::npos) {
    if (answer.size() > kMaxAnswerBytes) Fail("answer head too long");
    answer.append(buffer, stream.Read(buffer, sizeof(buffer)));
  }
  if (answer.compare(0, 12, "HTTP/1.1 200") != 0) Fail("status other than 200");
  size_t field = answer.find("Content-Length: ");
  if (field == std::string::npos || field > head_end) Fail("answer without Content-Length");
  size_t length = std::strtoul(answer.c_str() + field + 16, nullptr, 10);
  if (length > kMaxAnswerBytes) Fail("answer body too long");
  while (answer.size() < head_end + 4 + length) {
    answer.append(buffer, stream.Read(buffer, sizeof(buffer)));
  }
}

struct SslFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A TLS session over a connected socket, the peer's certificate checked
// against the test CA for the address 127.0.0.1.
class TlsSession {
 public:
  TlsSession(int fd, const std::string& ca_file) {
    context_.reset(SSL_CTX_new(TLS_client_method()));
    if (!context_) Fail("SSL_CTX_new");
    SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(context_.get(), ca_file.c_str(), nullptr) != 1) {
      Fail("loading the test CA");
    }
    ssl_.reset(SSL_new(context_.get()));
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), "127.0.0.1");
    SSL_set_fd(ssl_.get(), fd);
    if (SSL_connect(ssl_.get()) != 1) {
      ERR_clear_error();
      Fail("TLS handshake");
    }
  }
  SSL* ssl() const { return ssl_.get(); }

 private:
  std::unique_ptr<SSL_CTX, SslFree> context_;
  std::unique_ptr<SSL, SslFree> ssl_;
};

// Where the replies of a set of queries are checked off. Queries carry
// consecutive ids from the first one's, so a reply's id names its query;
// each reply must answer a query sent and not yet answered.
class ReplyBook {
 public:
  explicit ReplyBook(const std::vector<std::vector<uint8_t>>& queries)
      : first_id_(static_cast<uint16_t>((queries.front()[0] << 8) | queries.front()[1])),
        answered_(queries.size(), false) {}

  void CheckOff(const uint8_t* reply, size_t size, size_t sent) {
    if (size < 12) Fail("no DNS reply");
    const size_t index = static_cast<uint16_t>(((reply[0] << 8) | reply[1]) - first_id_);
    if (index >= sent || answered_[index] || (reply[3] & 0x0F) != 0 ||
        (reply[6] == 0 && reply[7] == 0)) {
      Fail("no usable DNS reply");
    }
    answered_[index] = true;
  }

 private:
  uint16_t first_id_;
  std::vector<bool> answered_;
};

// With more than one in flight the replies may come in any order; the next
// query goes out as soon as one has been answered.
void QueryAll(const FloorPlan& plan, const std::vector<std::vector<uint8_t>>& queries) {
  Socket udp(SOCK_DGRAM);
  udp.Connect(plan.dns_address, plan.dns_port);
  ReplyBook book(queries);
  const size_t window = std::max<size_t>(1, plan.dns_in_flight);
  size_t sent = 0;
  uint8_t reply[8192];
  for (size_t done = 0; done < queries.size(); ++done) {
    while (sent < queries.size() && sent - done < window) {
      const std::vector<uint8_t>& query = queries[sent++];
      if (send(udp.fd(), query.data(), query.size(), 0) != static_cast<ssize_t>(query.size())) {
        Fail("DNS send");
      }
    }
    ssize_t got = recv(udp.fd(), reply, sizeof(reply), 0);
    book.CheckOff(reply, got < 0 ? 0 : static_cast<size_t>(got), sent);
  }
}

// Each question on its own socket, as many open as in flight, each waited
// for in the order asked (with the time limit of poll).
void QueryEachOnItsSocket(const FloorPlan& plan,
                          const std::vector<std::vector<uint8_t>>& queries) {
  ReplyBook book(queries);
  const size_t window = std::max<size_t>(1, plan.dns_in_flight);
  std::deque<Socket> open;
  size_t sent = 0;
  uint8_t reply[8192];
  for (size_t done = 0; done < queries.size(); ++done) {
    while (sent < queries.size() && sent - done < window) {
      const std::vector<uint8_t>& query = queries[sent++];
      Socket& udp = open.emplace_back(SOCK_DGRAM, AF_INET, false);
      udp.Connect(plan.dns_address, plan.dns_port);
      if (send(udp.fd(), query.data(), query.size(), 0) != static_cast<ssize_t>(query.size())) {
        Fail("DNS send");
      }
    }
    ssize_t got = recv(open.front().fd(), reply, sizeof(reply), MSG_DONTWAIT);
    if (got < 0 && errno == EAGAIN) {
      pollfd waiting{open.front().fd(), POLLIN, 0};
      if (poll(&waiting, 1, kWaitSeconds * 1000) != 1) Fail("no DNS reply in time");
      got = recv(open.front().fd(), reply, sizeof(reply), 0);
    }
    book.CheckOff(reply, got < 0 ? 0 : static_cast<size_t>(got), sent);
    open.pop_front();
  }
}

// The same over one TLS connection, each message after its two-octet length.
void QueryAllOverTls(const FloorPlan& plan, const std::vector<std::vector<uint8_t>>& queries) {
  Socket tcp(SOCK_STREAM);
  int one = 1;
  setsockopt(tcp.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  tcp.Connect("127.0.0.1", plan.dns_tls_port);
  TlsSession session(tcp.fd(), plan.ca_file);
  Stream stream{tcp.fd(), session.ssl()};
  ReplyBook book(queries);
  const size_t window = std::max<size_t>(1, plan.dns_in_flight);
  size_t sent = 0;
  std::string in;
  char buffer[16384];
  for (size_t done = 0; done < queries.size(); ++done) {
    std::string out;
    while (sent < queries.size() && sent - done < window) {
      const std::vector<uint8_t>& query = queries[sent++];
      out += static_cast<char>(query.size() >> 8);
      out += static_cast<char>(query.size() & 0xFF);
      out.append(reinterpret_cast<const char*>(query.data()), query.size());
    }
    if (!out.empty()) stream.Write(out);
    while (in.size() < 2 ||
           in.size() - 2 < static_cast<size_t>((static_cast<uint8_t>(in[0]) << 8) |
                                               static_cast<uint8_t>(in[1]))) {
      if (in.size() > kMaxAnswerBytes) Fail("DNS reply too long");
      in.append(buffer, stream.Read(buffer, sizeof(buffer)));
    }
    const size_t length =
        static_cast<size_t>((static_cast<uint8_t>(in[0]) << 8) | static_cast<uint8_t>(in[1]));
    book.CheckOff(reinterpret_cast<const uint8_t*>(in.data() + 2), length, sent);
    in.erase(0, 2 + length);
  }
}

void UpdateAll(const FloorPlan& plan) {
  Socket tcp(SOCK_STREAM);
  int one = 1;
  setsockopt(tcp.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  tcp.Connect("127.0.0.1", plan.provider_port);
  Stream stream{tcp.fd()};
  std::optional<TlsSession> session;
  if (plan.https) {
    session.emplace(tcp.fd(), plan.ca_file);
    stream.ssl = session->ssl();
  }
  for (const std::string& request : plan.update_requests) Exchange(stream, request);
}

int64_t ThreadCpuNs() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

FloorTiming RunFloor(const FloorPlan& plan) {
  std::vector<std::vector<uint8_t>> queries;
  uint16_t id = 0x4000;
  for (const std::string& name : plan.dns_names) {
    queries.push_back(
        test_support::DnsPacketBuilder().Id(id++).Flags(0x0100).Question(name).Build());
    if (plan.dns_aaaa) {
      queries.push_back(
          test_support::DnsPacketBuilder().Id(id++).Flags(0x0100).Question(name, 28).Build());
    }
  }
  auto start = std::chrono::steady_clock::now();
  int64_t cpu_start = ThreadCpuNs();
  if (plan.public_port != 0) {
    Socket tcp(SOCK_STREAM);
    int one = 1;
    setsockopt(tcp.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    tcp.Connect("127.0.0.1", plan.public_port);
    Exchange(Stream{tcp.fd()}, plan.public_request);
  }
  if (plan.public_ipv6_port != 0) {
    Socket tcp(SOCK_STREAM, AF_INET6);
    int one = 1;
    setsockopt(tcp.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    tcp.Connect("::1", plan.public_ipv6_port);
    Exchange(Stream{tcp.fd()}, plan.public_ipv6_request);
  }
  if (!queries.empty()) {
    if (plan.dns_tls_port != 0) {
      QueryAllOverTls(plan, queries);
    } else if (plan.dns_socket_per_question) {
      QueryEachOnItsSocket(plan, queries);
    } else {
      QueryAll(plan, queries);
    }
  }
  if (!plan.update_requests.empty()) UpdateAll(plan);
  auto took = std::chrono::steady_clock::now() - start;
  return {std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
          ThreadCpuNs() - cpu_start};
}

}  // namespace bench
