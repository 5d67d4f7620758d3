// The trusted authorities on POSIX systems: OpenSSL's default file and
// directory, which the system's packages keep up to date.
#include <openssl/ssl.h>

#include "platform/trust_store.h"

namespace platform {

bool LoadSystemTrustStore(SSL_CTX* context) {
  return SSL_CTX_set_default_verify_paths(context) == 1;
}

}  // namespace platform
