// One epoll loop serves every socket of the bed. Connections are
// non-blocking; TLS connections run OpenSSL over the socket directly, with
// the handshake driven by readiness like every read and write.
#include "bed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "bed_api.h"
#include "socket_address.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRequestBytes = 64 * 1024;  // a request head never comes near this
constexpr size_t kReadChunk = 16 * 1024;
constexpr auto kDnsBindPatience = std::chrono::seconds(30);

enum class Role { kPublic, kProvider, kProviderTls, kPublicIPv6, kDns, kZoneDns, kDnsTls };

struct Endpoint {
  Role role;
  int fd;
  bool listener;
};

struct Connection : Endpoint {
  SSL* ssl = nullptr;
  bool handshaken = false;
  bool watching_write = false;  // EPOLLOUT is in the registered events
  std::string in;
  std::string out;
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("bed: " + what + ": " + strerror(errno));
}

// IPv4 or IPv6, by the address's text.
int BindSocket(int type, const std::string& address, uint16_t port) {
  sockaddr_storage where;
  const socklen_t size = SocketAddressOf(address, port, &where);
  if (size == 0) throw std::runtime_error("bed: not an IP address: " + address);
  int fd = socket(where.ss_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  if (bind(fd, reinterpret_cast<sockaddr*>(&where), size) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_storage where{};
  socklen_t size = sizeof(where);
  getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
  return ntohs(where.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
}

// The Content-Length of a request head, 0 without one (or past the bound).
size_t ContentLength(const std::string& head) {
  size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (head.size() - pos < 15) break;
    std::string name = head.substr(pos, 15);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "content-length:") continue;
    const size_t value = std::strtoul(head.c_str() + pos + 15, nullptr, 10);
    return value <= kMaxRequestBytes ? value : 0;
  }
  return 0;
}

std::string HttpAnswer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

SSL_CTX* MakeServerContext(const std::string& certificate_pem, const std::string& key_pem) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw std::runtime_error("bed: SSL_CTX_new failed");
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  BIO* cert_bio = BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  bool ok = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(context, cert) == 1 &&
            SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  if (!ok) {
    SSL_CTX_free(context);
    throw std::runtime_error("bed: the server certificate does not load");
  }
  return context;
}

}  // namespace

struct Bed::Impl {
  BedOptions options;
  std::string public_answer;
  std::string public_ipv6_answer;
  std::string provider_answer;
  SSL_CTX* tls_context = nullptr;
  int epoll_fd = -1;
  // The last one on ::1, where there is one.
  Endpoint listeners[5] = {{Role::kPublic, -1, true},
                           {Role::kProvider, -1, true},
                           {Role::kProviderTls, -1, true},
                           {Role::kDnsTls, -1, true},
                           {Role::kPublicIPv6, -1, true}};
  uint16_t ports[5] = {0, 0, 0, 0, 0};
  Endpoint dns{Role::kDns, -1, false};
  Endpoint zone_dns{Role::kZoneDns, -1, false};  // the zone's own server
  std::unordered_map<int, std::unique_ptr<Connection>> connections;
  ApiCounters api;
  std::atomic<bool> stop{false};
  std::thread thread;

  std::atomic<uint64_t> public_connections{0}, public_requests{0}, provider_connections{0},
      provider_tls_connections{0}, tls_handshakes{0}, provider_requests{0}, dns_queries{0},
      dns_unknown_names{0}, public_ipv6_requests{0}, dns_aaaa_queries{0}, dns_tls_connections{0},
      dns_zone_queries{0};

  void Open();
  void Watch(Endpoint* endpoint, uint32_t events, int operation);
  void Loop(Clock::time_point deadline);
  void Accept(Endpoint& listener);
  void Service(Connection& connection);
  void WatchWrite(Connection& connection, bool on);
  bool Handshake(Connection& connection, bool* wants_write);
  bool ReadAvailable(Connection& connection);
  bool Flush(Connection& connection);
  void Answer(Connection& connection);
  void Close(Connection& connection);
  int BindDns(const std::string& address);
  void AnswerDns(Endpoint& endpoint);
  void AnswerDnsOverTls(Connection& connection);
  std::vector<uint8_t> DnsReply(std::span<const uint8_t> query, DnsRole role);
  void CloseAll();
};

void Bed::Impl::Open() {
  epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0) Fail("epoll_create1");
  for (size_t i = 0; i < 4; ++i) {
    listeners[i].fd = BindSocket(SOCK_STREAM, "127.0.0.1", 0);
    if (listeners[i].fd < 0 || listen(listeners[i].fd, 64) != 0) Fail("listening on 127.0.0.1");
    ports[i] = PortOf(listeners[i].fd);
    Watch(&listeners[i], EPOLLIN, EPOLL_CTL_ADD);
  }
  Endpoint& ipv6 = listeners[4];
  ipv6.fd = BindSocket(SOCK_STREAM, "::1", 0);
  if (ipv6.fd >= 0 && listen(ipv6.fd, 64) == 0) {
    ports[4] = PortOf(ipv6.fd);
    Watch(&ipv6, EPOLLIN, EPOLL_CTL_ADD);
  }
  dns.fd = BindDns(options.dns_address);
  Watch(&dns, EPOLLIN, EPOLL_CTL_ADD);
  zone_dns.fd = BindDns(kZoneServerAddress);
  Watch(&zone_dns, EPOLLIN, EPOLL_CTL_ADD);
}

// An end-to-end test of the product may hold the DNS port for a moment.
int Bed::Impl::BindDns(const std::string& address) {
  auto give_up = Clock::now() + kDnsBindPatience;
  bool told = false;
  int fd;
  while ((fd = BindSocket(SOCK_DGRAM, address, options.dns_port)) < 0) {
    if (errno != EADDRINUSE || Clock::now() > give_up) {
      Fail("binding " + address + ":" + std::to_string(options.dns_port));
    }
    if (!told) std::cerr << "bed: DNS port of " << address << " in use, waiting up to 30 s\n";
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return fd;
}

void Bed::Impl::Watch(Endpoint* endpoint, uint32_t events, int operation) {
  epoll_event event{};
  event.events = events;
  event.data.ptr = endpoint;
  if (epoll_ctl(epoll_fd, operation, endpoint->fd, &event) != 0) Fail("epoll_ctl");
}

void Bed::Impl::Loop(Clock::time_point deadline) {
  epoll_event events[64];
  while (!stop.load(std::memory_order_relaxed) && Clock::now() < deadline) {
    int ready = epoll_wait(epoll_fd, events, 64, 100);
    for (int i = 0; i < ready; ++i) {
      auto* endpoint = static_cast<Endpoint*>(events[i].data.ptr);
      if (endpoint->listener) {
        Accept(*endpoint);
      } else if (endpoint->role == Role::kDns || endpoint->role == Role::kZoneDns) {
        AnswerDns(*endpoint);
      } else {
        Service(*static_cast<Connection*>(endpoint));
      }
    }
  }
  CloseAll();
}

void Bed::Impl::Accept(Endpoint& listener) {
  while (true) {
    int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    auto connection = std::make_unique<Connection>();
    connection->role = listener.role;
    connection->fd = fd;
    connection->listener = false;
    switch (listener.role) {
      case Role::kPublic:
      case Role::kPublicIPv6:
        public_connections.fetch_add(1, std::memory_order_relaxed);
        break;
      case Role::kProvider:
        provider_connections.fetch_add(1, std::memory_order_relaxed);
        break;
      default:
        (listener.role == Role::kDnsTls ? dns_tls_connections : provider_tls_connections)
            .fetch_add(1, std::memory_order_relaxed);
        connection->ssl = SSL_new(tls_context);
        SSL_set_fd(connection->ssl, fd);
        SSL_set_accept_state(connection->ssl);
        break;
    }
    Connection* raw = connection.get();
    connections.emplace(fd, std::move(connection));
    Watch(raw, EPOLLIN, EPOLL_CTL_ADD);
  }
}

// One pass over a connection that is ready: finish the handshake, take in
// what has arrived, answer every complete request head, send what is queued.
void Bed::Impl::Service(Connection& connection) {
  if (connection.ssl != nullptr && !connection.handshaken) {
    bool wants_write = false;
    if (!Handshake(connection, &wants_write)) return;
    if (!connection.handshaken) {
      WatchWrite(connection, wants_write);
      return;
    }
  }
  bool open = ReadAvailable(connection);
  Answer(connection);
  if (!Flush(connection) || !open) {
    Close(connection);
    return;
  }
  WatchWrite(connection, !connection.out.empty());
}

void Bed::Impl::WatchWrite(Connection& connection, bool on) {
  if (connection.watching_write == on) return;
  connection.watching_write = on;
  Watch(&connection, on ? EPOLLIN | EPOLLOUT : EPOLLIN, EPOLL_CTL_MOD);
}

// False when the connection was closed.
bool Bed::Impl::Handshake(Connection& connection, bool* wants_write) {
  int done = SSL_do_handshake(connection.ssl);
  if (done == 1) {
    connection.handshaken = true;
    tls_handshakes.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  int error = SSL_get_error(connection.ssl, done);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    *wants_write = error == SSL_ERROR_WANT_WRITE;
    return true;
  }
  ERR_clear_error();
  Close(connection);
  return false;
}

// False when the peer has closed (or the connection failed).
bool Bed::Impl::ReadAvailable(Connection& connection) {
  char buffer[kReadChunk];
  while (connection.in.size() <= kMaxRequestBytes) {
    if (connection.ssl != nullptr) {
      int got = SSL_read(connection.ssl, buffer, sizeof(buffer));
      if (got > 0) {
        connection.in.append(buffer, static_cast<size_t>(got));
        continue;
      }
      int error = SSL_get_error(connection.ssl, got);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
      ERR_clear_error();
      return false;
    }
    ssize_t got = recv(connection.fd, buffer, sizeof(buffer), 0);
    if (got > 0) {
      connection.in.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
  return false;  // a head this long is no request of ours
}

void Bed::Impl::Answer(Connection& connection) {
  if (connection.role == Role::kDnsTls) {
    AnswerDnsOverTls(connection);
    return;
  }
  size_t end;
  while ((end = connection.in.find("\r\n\r\n")) != std::string::npos) {
    const std::string head = connection.in.substr(0, end);
    const size_t body_size = ContentLength(head);
    if (connection.in.size() - end - 4 < body_size) break;  // the body is still coming
    const std::string body = connection.in.substr(end + 4, body_size);
    connection.in.erase(0, end + 4 + body_size);
    const std::string method = head.substr(0, head.find(' '));
    const size_t target_start = method.size() + 1;
    const std::string target =
        head.substr(target_start, head.find(' ', target_start) - target_start);
    if (connection.role == Role::kPublic) {
      public_requests.fetch_add(1, std::memory_order_relaxed);
      connection.out += public_answer;
    } else if (connection.role == Role::kPublicIPv6) {
      public_ipv6_requests.fetch_add(1, std::memory_order_relaxed);
      connection.out += public_ipv6_answer;
    } else {
      provider_requests.fetch_add(1, std::memory_order_relaxed);
      std::optional<std::string> api = AnswerApiRequest(method, target, body, options.dns_table, this->api);
      connection.out += api ? *api : provider_answer;
    }
  }
}

// False when the connection failed.
bool Bed::Impl::Flush(Connection& connection) {
  while (!connection.out.empty()) {
    if (connection.ssl != nullptr) {
      int put =
          SSL_write(connection.ssl, connection.out.data(), static_cast<int>(connection.out.size()));
      if (put > 0) {
        connection.out.erase(0, static_cast<size_t>(put));
        continue;
      }
      int error = SSL_get_error(connection.ssl, put);
      if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return true;
      ERR_clear_error();
      return false;
    }
    ssize_t put = send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
    if (put > 0) {
      connection.out.erase(0, static_cast<size_t>(put));
      continue;
    }
    return put < 0 && (errno == EAGAIN || errno == EINTR);
  }
  return true;
}

void Bed::Impl::Close(Connection& connection) {
  int fd = connection.fd;
  if (connection.ssl != nullptr) SSL_free(connection.ssl);
  epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  connections.erase(fd);  // destroys `connection`
}

// Empty when the query holds no question to answer.
std::vector<uint8_t> Bed::Impl::DnsReply(std::span<const uint8_t> query, DnsRole role) {
  (role == DnsRole::kZoneServer ? dns_zone_queries : dns_queries)
      .fetch_add(1, std::memory_order_relaxed);
  DnsAnswer answer = AnswerDnsQuery(query, options.dns_table, role);
  if (!answer.known) dns_unknown_names.fetch_add(1, std::memory_order_relaxed);
  if (answer.aaaa) dns_aaaa_queries.fetch_add(1, std::memory_order_relaxed);
  return std::move(answer.reply);
}

// Messages over TLS go with a two-octet length before each; every complete
// one that has arrived is answered, in the order they came.
void Bed::Impl::AnswerDnsOverTls(Connection& connection) {
  size_t pos = 0;
  while (connection.in.size() - pos >= 2) {
    const auto* octets = reinterpret_cast<const uint8_t*>(connection.in.data() + pos);
    const size_t length = static_cast<size_t>((octets[0] << 8) | octets[1]);
    if (connection.in.size() - pos - 2 < length) break;
    std::vector<uint8_t> reply =
        DnsReply(std::span<const uint8_t>(octets + 2, length), DnsRole::kResolver);
    pos += 2 + length;
    if (reply.empty()) continue;
    connection.out += static_cast<char>(reply.size() >> 8);
    connection.out += static_cast<char>(reply.size() & 0xFF);
    connection.out.append(reinterpret_cast<const char*>(reply.data()), reply.size());
  }
  connection.in.erase(0, pos);
}

void Bed::Impl::AnswerDns(Endpoint& endpoint) {
  const DnsRole role = endpoint.role == Role::kZoneDns ? DnsRole::kZoneServer : DnsRole::kResolver;
  uint8_t query[8192];
  while (true) {
    sockaddr_in peer{};
    socklen_t peer_size = sizeof(peer);
    ssize_t got =
        recvfrom(endpoint.fd, query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (got < 0) return;
    std::vector<uint8_t> reply =
        DnsReply(std::span<const uint8_t>(query, static_cast<size_t>(got)), role);
    if (reply.empty()) continue;
    sendto(endpoint.fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peer_size);
  }
}

void Bed::Impl::CloseAll() {
  while (!connections.empty()) Close(*connections.begin()->second);
  for (Endpoint& listener : listeners) {
    if (listener.fd >= 0) close(listener.fd);
    listener.fd = -1;
  }
  for (Endpoint* udp : {&dns, &zone_dns}) {
    if (udp->fd >= 0) close(udp->fd);
    udp->fd = -1;
  }
}

Bed::Bed(BedOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->public_answer = HttpAnswer(impl_->options.public_address);
  impl_->public_ipv6_answer = HttpAnswer(impl_->options.public_ipv6_address);
  impl_->provider_answer = HttpAnswer(impl_->options.provider_answer);
  impl_->tls_context =
      MakeServerContext(impl_->options.server_certificate_pem, impl_->options.server_key_pem);
  try {
    impl_->Open();
  } catch (...) {
    impl_->CloseAll();
    if (impl_->epoll_fd >= 0) close(impl_->epoll_fd);
    SSL_CTX_free(impl_->tls_context);
    throw;
  }
  auto deadline = Clock::now() + impl_->options.lifetime;
  impl_->thread = std::thread([this, deadline] { impl_->Loop(deadline); });
}

Bed::~Bed() {
  impl_->stop = true;
  impl_->thread.join();
  close(impl_->epoll_fd);
  SSL_CTX_free(impl_->tls_context);
}

uint16_t Bed::public_port() const { return impl_->ports[0]; }
uint16_t Bed::provider_port() const { return impl_->ports[1]; }
uint16_t Bed::provider_tls_port() const { return impl_->ports[2]; }
uint16_t Bed::dns_tls_port() const { return impl_->ports[3]; }
uint16_t Bed::public_ipv6_port() const { return impl_->ports[4]; }

BedCounts Bed::Counts() const {
  const Impl& i = *impl_;
  auto get = [](const std::atomic<uint64_t>& value) { return value.load(); };
  return {get(i.public_connections),   get(i.public_requests),
          get(i.provider_connections), get(i.provider_tls_connections),
          get(i.tls_handshakes),       get(i.provider_requests),
          get(i.dns_queries),          get(i.dns_unknown_names),
          get(i.public_ipv6_requests), get(i.dns_aaaa_queries),
          get(i.dns_tls_connections), get(i.dns_zone_queries),
          get(i.api.zone_reads),       get(i.api.record_reads),
          get(i.api.record_changes),   get(i.api.refused)};
}

void Bed::ResetCounts() {
  Impl& i = *impl_;
  for (std::atomic<uint64_t>* value :
       {&i.public_connections, &i.public_requests, &i.provider_connections,
        &i.provider_tls_connections, &i.tls_handshakes, &i.provider_requests, &i.dns_queries,
        &i.dns_unknown_names, &i.public_ipv6_requests, &i.dns_aaaa_queries,
        &i.dns_tls_connections, &i.dns_zone_queries, &i.api.zone_reads, &i.api.record_reads,
        &i.api.record_changes, &i.api.refused}) {
    value->store(0);
  }
}

}  // namespace bench
