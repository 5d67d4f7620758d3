/// The OpenSSL functions that the TLS layer calls, as one table of pointers.
///
/// OpenSsl() returns the table, making it on the first call: on POSIX systems
/// the TLS library is loaded then (libssl.so.3, which brings libcrypto.so.3),
/// so a process that never asks for it never maps it; on Windows the library
/// is linked into the program and the table only points at it. A library that
/// cannot be loaded, or lacks one of the functions, raises EIdOSSLConnectError
/// "TLS library could not be loaded: " and the loader's reason; a later call
/// tries again. The library stays loaded for the life of the process.
///
/// The OpenSSL headers are included for types, constants and signatures only:
/// every call goes through the table.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace platform {

// Every function of the table, named once. X(name) is expanded for each.
#define VELMOR_OPENSSL_FUNCTIONS(X)    \
  X(ASN1_TIME_to_tm)                   \
  X(ERR_clear_error)                   \
  X(ERR_error_string_n)                \
  X(ERR_get_error)                     \
  X(ERR_reason_error_string)           \
  X(BIO_clear_flags)                   \
  X(BIO_free)                          \
  X(BIO_get_data)                      \
  X(BIO_get_new_index)                 \
  X(BIO_meth_new)                      \
  X(BIO_meth_set_create)               \
  X(BIO_meth_set_ctrl)                 \
  X(BIO_meth_set_read_ex)              \
  X(BIO_meth_set_write_ex)             \
  X(BIO_new)                           \
  X(BIO_set_data)                      \
  X(BIO_set_init)                      \
  X(OpenSSL_version)                   \
  X(TLS_client_method)                 \
  X(SSL_CTX_ctrl)                      \
  X(SSL_CTX_free)                      \
  X(SSL_CTX_get_cert_store)            \
  X(SSL_CTX_load_verify_dir)           \
  X(SSL_CTX_load_verify_file)          \
  X(SSL_CTX_new)                       \
  X(SSL_CTX_set_default_verify_paths)  \
  X(SSL_CTX_set_verify)                \
  X(SSL_CIPHER_get_name)               \
  X(SSL_connect)                       \
  X(SSL_ctrl)                          \
  X(SSL_free)                          \
  X(SSL_get0_param)                    \
  X(SSL_get0_peer_certificate)         \
  X(SSL_get_current_cipher)            \
  X(SSL_get_error)                     \
  X(SSL_get_verify_result)             \
  X(SSL_get_version)                   \
  X(SSL_new)                           \
  X(SSL_read_ex)                       \
  X(SSL_set1_host)                     \
  X(SSL_set_bio)                       \
  X(SSL_set_hostflags)                 \
  X(SSL_set_read_ahead)                \
  X(SSL_shutdown)                      \
  X(SSL_write_ex)                      \
  X(X509_STORE_add_cert)               \
  X(X509_VERIFY_PARAM_set1_ip_asc)     \
  X(X509_NAME_oneline)                 \
  X(X509_free)                         \
  X(X509_get0_notAfter)                \
  X(X509_get_default_cert_dir)         \
  X(X509_get_default_cert_dir_env)     \
  X(X509_get_default_cert_file)        \
  X(X509_get_default_cert_file_env)    \
  X(X509_get_issuer_name)              \
  X(X509_get_subject_name)             \
  X(X509_verify_cert_error_string)     \
  X(d2i_X509)

struct OpenSslApi {
  // One pointer per function, with the library's own name and signature.
#define VELMOR_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
  VELMOR_OPENSSL_FUNCTIONS(VELMOR_OPENSSL_POINTER)
#undef VELMOR_OPENSSL_POINTER

  // What the library's macros of the same names expand to.

  /// BIO_clear_retry_flags
  void ClearRetryFlags(BIO* bio) const {
    this->BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  }
  /// SSL_CTX_set_min_proto_version: 1 on success.
  long SetMinProtoVersion(SSL_CTX* context, int version) const {
    return this->SSL_CTX_ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, version, nullptr);
  }
  /// SSL_set_tlsext_host_name: 1 on success.
  long SetTlsextHostName(SSL* ssl, const char* name) const {
    return this->SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                          const_cast<char*>(name));
  }
};

/// The table, loading the library on the first call (see above).
const OpenSslApi& OpenSsl();

/// True once OpenSsl() has succeeded in this process: a run that fetched only
/// http URLs leaves it false.
bool OpenSslLoaded();

/// Where the table's library comes from, once OpenSsl() has succeeded: the
/// file name it was loaded by ("libssl.so.3"), or "linked into the program".
const char* OpenSslSource();

}  // namespace platform
