// OpenSSL on Windows is linked into the program (velmor.exe needs no DLLs),
// so there is nothing to load: the table points at the linked functions.
#include <atomic>

#include "platform/tls/openssl_api.h"

namespace platform {

namespace {

std::atomic<bool> loaded{false};

OpenSslApi Fill() {
  OpenSslApi api;
#define VELMOR_OPENSSL_ADDRESS(name) api.name = &::name;
  VELMOR_OPENSSL_FUNCTIONS(VELMOR_OPENSSL_ADDRESS)
#undef VELMOR_OPENSSL_ADDRESS
  loaded = true;
  return api;
}

}  // namespace

const OpenSslApi& OpenSsl() {
  static const OpenSslApi api = Fill();
  return api;
}

bool OpenSslLoaded() { return loaded.load(); }

const char* OpenSslSource() { return "linked into the program"; }

}  // namespace platform
