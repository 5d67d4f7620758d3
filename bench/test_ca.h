/// A test certificate authority made at bench time: an EC P-256 CA and a
/// server certificate signed by it for one IPv4 address (and "localhost"),
/// valid from an hour ago for two days. Everything is returned as PEM text.
/// Throws std::runtime_error when the TLS library fails.
#pragma once

#include <string>

namespace bench {

struct TestCredentials {
  std::string ca_certificate_pem;
  std::string server_certificate_pem;
  std::string server_key_pem;
};

TestCredentials MakeTestCredentials(const std::string& server_ip);

/// The name under which a hashed certificate directory holds `certificate_pem`
/// ("<subject hash>.0", as OpenSSL's directory lookup expects).
std::string HashedCertificateName(const std::string& certificate_pem);

}  // namespace bench
