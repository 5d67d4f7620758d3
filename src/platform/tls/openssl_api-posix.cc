// Loading OpenSSL on POSIX systems. The program is not linked against it:
// mapping libssl and libcrypto at every start would cost a run that fetches
// only http URLs about as much again as the rest of its start-up. The library
// is opened with dlopen on the first call of OpenSsl() and never closed
// (OpenSSL keeps per-thread state and exit handlers of its own). When the
// process already has the library loaded (a program linked against it),
// dlopen hands back that same instance, so both share one error queue.
#include <dlfcn.h>

#include <atomic>
#include <string>

#include "platform/error.h"
#include "platform/tls/openssl_api.h"

namespace platform {

namespace {

// The run-time name of OpenSSL 3, which pulls in libcrypto.so.3.
constexpr char kLibraryName[] = "libssl.so.3";
// The development link name, for a system that ships OpenSSL 3 under a name
// of its own; a library older than 3 lacks functions of the table and is
// refused when they are looked up.
constexpr char kFallbackLibraryName[] = "libssl.so";

std::atomic<bool> loaded{false};
const char* loaded_name = "";

std::string LoaderErrorText() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

[[noreturn]] void RaiseNotLoaded(const std::string& reason) {
  throw Error(kind::kTls, "TLS library could not be loaded: " + reason);
}

void* OpenLibrary() {
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  loaded_name = kLibraryName;
  if (handle != nullptr) return handle;
  // The reason for the proper name is the one worth telling.
  std::string reason = LoaderErrorText();
  handle = dlopen(kFallbackLibraryName, RTLD_NOW | RTLD_LOCAL);
  loaded_name = kFallbackLibraryName;
  if (handle != nullptr) return handle;
  RaiseNotLoaded(reason);
}

// Looks `name` up in the library and its dependencies (libcrypto).
template <typename Function>
void Bind(void* handle, const char* name, Function* slot) {
  dlerror();
  void* address = dlsym(handle, name);
  if (address == nullptr) RaiseNotLoaded(LoaderErrorText());
  *slot = reinterpret_cast<Function>(address);
}

OpenSslApi Load() {
  void* handle = OpenLibrary();
  OpenSslApi api;
#define VELMOR_OPENSSL_BIND(name) Bind(handle, #name, &api.name);
  VELMOR_OPENSSL_FUNCTIONS(VELMOR_OPENSSL_BIND)
#undef VELMOR_OPENSSL_BIND
  loaded = true;
  return api;
}

}  // namespace

const OpenSslApi& OpenSsl() {
  // A throwing Load() leaves the table unmade, so the next call tries again.
  static const OpenSslApi api = Load();
  return api;
}

bool OpenSslLoaded() { return loaded.load(); }

const char* OpenSslSource() { return loaded_name; }

}  // namespace platform
