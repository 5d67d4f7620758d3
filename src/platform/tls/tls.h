/// TLS for https: a client context with the system's trusted authorities and a
/// TlsStream, a ByteStream over a TCP connection whose server certificate chain
/// and name have been verified.
///
/// Nothing here touches the TLS library until the first TlsContext is made:
/// that is when the library itself is loaded (see openssl_api.h) and the trust
/// store read, so a run that fetches only http URLs does neither. Loading,
/// set-up and verification failures raise EIdOSSLConnectError with the reason;
/// a stalled handshake raises EIdConnectTimeout; a failure of the session after
/// the handshake raises EIdOSSLReadError when reading and EIdOSSLWriteError
/// when sending; transport failures keep the TCP layer's errors.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/byte_stream.h"
#include "platform/net/tcp_stream.h"

namespace platform {

/// The TLS library that an https fetch uses.
struct TlsLibraryReport {
  bool loaded = false;
  /// Loaded: its version and where it comes from ("OpenSSL 3.0.15 3 Sep 2024
  /// (libssl.so.3)"); else why it could not be loaded.
  std::string text;
};

/// Loads the TLS library when it is not loaded yet (touching no trust store
/// and no network) and describes it; never raises for a library that cannot
/// be loaded.
TlsLibraryReport DescribeTlsLibrary();

/// A client context: TLS 1.2 at least, peer verification on, the default
/// trust store loaded (SSL_CERT_FILE and SSL_CERT_DIR are honoured; they are
/// read when the context is made).
class TlsContext {
 public:
  TlsContext();
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

 private:
  friend class TlsStream;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TlsStream : public ByteStream {
 public:
  /// Runs the handshake over `tcp` before `deadline`, offering `host` by SNI
  /// (not for IP literals) and verifying the certificate against it: the name
  /// or address must be in its subjectAltName (the subject's common name is
  /// never used). No application data is sent before this returns.
  static std::unique_ptr<TlsStream> Connect(const TlsContext& context,
                                            std::unique_ptr<TcpStream> tcp,
                                            const std::string& host, bool host_is_ip_literal,
                                            TcpStream::Clock::time_point deadline);

  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  /// Returns 0 when the session ends, with close_notify or by a bare close of
  /// the connection; EndIsConfirmed() tells which.
  size_t Read(uint8_t* data, size_t size) override;
  void Write(const uint8_t* data, size_t size) override;

  /// True once the server's close_notify has arrived.
  bool EndIsConfirmed() const override;

 private:
  struct Impl;
  explicit TlsStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
