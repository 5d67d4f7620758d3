// The trusted authorities on Windows: the certificates of the system's ROOT
// store, copied into OpenSSL's store, and OpenSSL's default places as well
// (SSL_CERT_FILE names an extra file of authorities).
#include <windows.h>
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/trust_store.h"

namespace platform {

namespace {

// Owns an open system certificate store.
class SystemStore {
 public:
  explicit SystemStore(const wchar_t* name) : store_(CertOpenSystemStoreW(0, name)) {}
  ~SystemStore() {
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  SystemStore(const SystemStore&) = delete;
  SystemStore& operator=(const SystemStore&) = delete;

  HCERTSTORE get() const { return store_; }

 private:
  HCERTSTORE store_;
};

void AddRootStoreCertificates(X509_STORE* trusted) {
  SystemStore root(L"ROOT");
  if (root.get() == nullptr) return;
  const CERT_CONTEXT* entry = nullptr;
  while ((entry = CertEnumCertificatesInStore(root.get(), entry)) != nullptr) {
    const unsigned char* encoded = entry->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &encoded, static_cast<long>(entry->cbCertEncoded));
    if (certificate == nullptr) continue;
    // A certificate that is already there (or cannot be added) changes nothing.
    X509_STORE_add_cert(trusted, certificate);
    X509_free(certificate);
  }
  ERR_clear_error();
}

}  // namespace

bool LoadSystemTrustStore(SSL_CTX* context) {
  if (SSL_CTX_set_default_verify_paths(context) != 1) return false;
  X509_STORE* trusted = SSL_CTX_get_cert_store(context);
  if (trusted == nullptr) return false;
  AddRootStoreCertificates(trusted);
  return true;
}

}  // namespace platform
