/// The one error type of the program: a kind name and a message.
///
/// Errors are raised by the layer that knows the failure and caught only by the
/// run driver, which prints them as kind, ": " and message. No constructor here
/// takes a URL or credentials, so no message can carry them.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace platform {

/// Kind names, written once for the code and the tests.
namespace kind {
inline constexpr char kSocketError[] = "EIdSocketError";
inline constexpr char kHttpProtocol[] = "EIdHTTPProtocolException";  // a status error
inline constexpr char kHttpIncompleteBody[] = "EIdHTTPIncompleteBody";
inline constexpr char kHttpFraming[] = "EIdHTTPFramingError";
inline constexpr char kUnknownProtocol[] = "EIdUnknownProtocol";
inline constexpr char kHostRequired[] = "EIdHostRequired";
inline constexpr char kConnClosedGracefully[] = "EIdConnClosedGracefully";
inline constexpr char kMaxLineLength[] = "EIdReadLnMaxLineLengthExceeded";
inline constexpr char kConnectTimeout[] = "EIdConnectTimeout";
inline constexpr char kReadTimeout[] = "EIdReadTimeout";
inline constexpr char kResponseTooLarge[] = "EIdHTTPResponseTooLarge";
inline constexpr char kTls[] = "EIdOSSLConnectError";
inline constexpr char kTlsRead[] = "EIdOSSLReadError";
inline constexpr char kTlsWrite[] = "EIdOSSLWriteError";
inline constexpr char kDnsResolver[] = "EIdDnsResolverError";
inline constexpr char kInOut[] = "EInOutError";
inline constexpr char kIniFile[] = "EIniFileException";
inline constexpr char kOsError[] = "EOSError";
inline constexpr char kInvalidPublicAddress[] = "EInvalidPublicAddress";
inline constexpr char kRunDeadline[] = "ERunDeadline";  // the run's time is over
inline constexpr char kRunStopped[] = "ERunStopped";    // the system asked the run to stop
}  // namespace kind

class Error : public std::exception {
 public:
  Error(std::string kind, std::string message)
      : kind_(std::move(kind)), message_(std::move(message)) {}

  const std::string& kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string kind_;
  std::string message_;
};

/// The error number used for a host name that cannot be resolved, on every platform.
inline constexpr int kHostNotFoundErrorNumber = 11001;

/// EIdSocketError with the message "Socket-Fehler # <number><text>" and CR LF.
Error SocketError(int error_number, std::string_view text);

/// EIdSocketError for a host name that cannot be resolved:
/// "Socket-Fehler # 11001Host nicht gefunden." and CR LF.
Error HostNotFoundError();

}  // namespace platform
