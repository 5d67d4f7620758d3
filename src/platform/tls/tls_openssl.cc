// TLS over OpenSSL 3. The TLS library talks to the TCP connection through a
// small BIO of our own that calls TcpStream::Read and Write, so time-outs and
// socket errors stay those of the TCP layer. Errors raised by the stream are
// caught inside the BIO (they must not cross the library's C frames), kept,
// and raised again once the library call has returned.
//
// Every library call goes through OpenSsl(), whose first use, when the first
// context is made, is what loads the library.
#include <cstdio>
#include <ctime>
#include <exception>

#include "platform/error.h"
#include "platform/tls/openssl_api.h"
#include "platform/tls/tls.h"
#include "platform/tls/trust_store.h"
#include "platform/trace.h"

namespace platform {

namespace {

Error TlsError(const std::string& message) { return Error(kind::kTls, message); }

// The reason of the oldest queued library error, "" when there is none. The
// queue is cleared so that nothing is left over for the next call.
std::string TakeLibraryErrorText() {
  const OpenSslApi& api = OpenSsl();
  unsigned long code = api.ERR_get_error();
  api.ERR_clear_error();
  if (code == 0) return "";
  const char* reason = api.ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  char text[256];
  api.ERR_error_string_n(code, text, sizeof(text));
  return text;
}

struct BioState {
  TcpStream* tcp = nullptr;
  std::exception_ptr failure;
  bool eof = false;
};

BioState* StateOf(BIO* bio) { return static_cast<BioState*>(OpenSsl().BIO_get_data(bio)); }

int BioRead(BIO* bio, char* data, size_t size, size_t* read_bytes) {
  BioState* state = StateOf(bio);
  OpenSsl().ClearRetryFlags(bio);
  try {
    size_t got = state->tcp->Read(reinterpret_cast<uint8_t*>(data), size);
    if (got == 0) {
      state->eof = true;
      return 0;
    }
    *read_bytes = got;
    return 1;
  } catch (...) {
    state->failure = std::current_exception();
    return -1;
  }
}

int BioWrite(BIO* bio, const char* data, size_t size, size_t* written) {
  BioState* state = StateOf(bio);
  OpenSsl().ClearRetryFlags(bio);
  try {
    state->tcp->Write(reinterpret_cast<const uint8_t*>(data), size);
    *written = size;
    return 1;
  } catch (...) {
    state->failure = std::current_exception();
    return -1;
  }
}

long BioCtrl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return StateOf(bio)->eof ? 1 : 0;
    default:
      return 0;
  }
}

int BioCreate(BIO* bio) {
  OpenSsl().BIO_set_init(bio, 1);
  return 1;
}

// One method table for the process; BIOs of every stream refer to it.
BIO_METHOD* TcpBioMethod() {
  static BIO_METHOD* method = [] {
    const OpenSslApi& api = OpenSsl();
    BIO_METHOD* made =
        api.BIO_meth_new(api.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tcp stream");
    if (made == nullptr) return made;
    api.BIO_meth_set_read_ex(made, BioRead);
    api.BIO_meth_set_write_ex(made, BioWrite);
    api.BIO_meth_set_ctrl(made, BioCtrl);
    api.BIO_meth_set_create(made, BioCreate);
    return made;
  }();
  return method;
}

// A certificate name in the library's one-line form ("/CN=example.org").
std::string NameText(const X509_NAME* name) {
  if (name == nullptr) return "(none)";
  char text[512];
  if (OpenSsl().X509_NAME_oneline(name, text, sizeof(text)) == nullptr) return "(unreadable)";
  return text;
}

std::string TimeText(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || OpenSsl().ASN1_TIME_to_tm(time, &parts) != 1) return "(unreadable)";
  char text[80];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d UTC", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// The trace of a session whose handshake has just succeeded.
void TraceSession(SSL* ssl) {
  if (!TraceOn()) return;
  const OpenSslApi& api = OpenSsl();
  const SSL_CIPHER* cipher = api.SSL_get_current_cipher(ssl);
  Trace(std::string("TLS ") + api.SSL_get_version(ssl) + ", cipher " +
        (cipher != nullptr ? api.SSL_CIPHER_get_name(cipher) : "(none)"));
  const X509* peer = api.SSL_get0_peer_certificate(ssl);
  if (peer == nullptr) return;
  Trace("server certificate: subject " + NameText(api.X509_get_subject_name(peer)) +
        ", issuer " + NameText(api.X509_get_issuer_name(peer)) + ", expires " +
        TimeText(api.X509_get0_notAfter(peer)));
}

}  // namespace

TlsLibraryReport DescribeTlsLibrary() {
  try {
    const OpenSslApi& api = OpenSsl();
    return {true, std::string(api.OpenSSL_version(OPENSSL_VERSION)) + " (" + OpenSslSource() +
                      ")"};
  } catch (const Error& error) {
    // Telling that the library cannot be loaded, and why, is the answer here.
    return {false, error.message()};
  }
}

struct TlsContext::Impl {
  SSL_CTX* ctx = nullptr;
  // Without a context the library may never have been loaded.
  ~Impl() {
    if (ctx != nullptr) OpenSsl().SSL_CTX_free(ctx);
  }
};

TlsContext::TlsContext() : impl_(std::make_unique<Impl>()) {
  const OpenSslApi& api = OpenSsl();
  impl_->ctx = api.SSL_CTX_new(api.TLS_client_method());
  if (impl_->ctx == nullptr) throw TlsError("TLS set-up failed: " + TakeLibraryErrorText());
  SSL_CTX* ctx = impl_->ctx;
  api.SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (api.SetMinProtoVersion(ctx, TLS1_2_VERSION) != 1 || !LoadSystemTrustStore(ctx)) {
    throw TlsError("TLS set-up failed: " + TakeLibraryErrorText());
  }
  api.ERR_clear_error();
}

TlsContext::~TlsContext() = default;

struct TlsStream::Impl {
  std::unique_ptr<TcpStream> tcp;
  BioState state;
  SSL* ssl = nullptr;
  bool open = false;           // the handshake succeeded and nothing failed since
  bool end_confirmed = false;  // the server's close_notify arrived

  ~Impl() {
    if (ssl == nullptr) return;
    const OpenSslApi& api = OpenSsl();
    // A close_notify for the server; whatever happens to it is of no concern.
    if (open && !state.eof && !state.failure) api.SSL_shutdown(ssl);
    api.SSL_free(ssl);  // frees the BIO as well
    api.ERR_clear_error();
  }

  // Raises the stored transport error, if any.
  void RaiseTransportFailure() {
    if (!state.failure) return;
    std::exception_ptr failure = state.failure;
    state.failure = nullptr;
    open = false;
    std::rethrow_exception(failure);
  }

  [[noreturn]] void RaiseHandshakeFailure() {
    RaiseTransportFailure();
    const OpenSslApi& api = OpenSsl();
    long verify = api.SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
      api.ERR_clear_error();
      throw TlsError(std::string("certificate verify failed: ") +
                     api.X509_verify_cert_error_string(verify));
    }
    std::string reason = TakeLibraryErrorText();
    if (state.eof) reason = "the server closed the connection";
    throw TlsError("TLS handshake failed" + (reason.empty() ? "" : ": " + reason));
  }
};

TlsStream::TlsStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TlsStream::~TlsStream() = default;

std::unique_ptr<TlsStream> TlsStream::Connect(const TlsContext& context,
                                              std::unique_ptr<TcpStream> tcp,
                                              const std::string& host, bool host_is_ip_literal,
                                              TcpStream::Clock::time_point deadline) {
  const OpenSslApi& api = OpenSsl();
  auto impl = std::make_unique<Impl>();
  impl->tcp = std::move(tcp);
  impl->state.tcp = impl->tcp.get();
  impl->ssl = api.SSL_new(context.impl_->ctx);
  BIO* bio = TcpBioMethod() ? api.BIO_new(TcpBioMethod()) : nullptr;
  if (impl->ssl == nullptr || bio == nullptr) {
    api.BIO_free(bio);
    throw TlsError("TLS set-up failed: " + TakeLibraryErrorText());
  }
  api.BIO_set_data(bio, &impl->state);
  api.SSL_set_bio(impl->ssl, bio, bio);
  // One read of the connection for each record (or several) instead of one
  // for its header and one for its body. The library may then hold raw
  // octets of later records; it hands out decrypted octets only when asked,
  // exactly as without read-ahead, so what a reader of this stream sees, and
  // what is left unread after an answer, does not change. Every later read
  // goes through SSL_read_ex, which uses the held octets before the socket.
  api.SSL_set_read_ahead(impl->ssl, 1);

  // The name is looked for in subjectAltName only, never in the subject's
  // common name (RFC 9525 section 6.3).
  api.SSL_set_hostflags(impl->ssl,
                        X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  bool named = false;
  if (host_is_ip_literal) {
    named = api.X509_VERIFY_PARAM_set1_ip_asc(api.SSL_get0_param(impl->ssl), host.c_str()) == 1;
  } else {
    named = api.SetTlsextHostName(impl->ssl, host.c_str()) == 1 &&
            api.SSL_set1_host(impl->ssl, host.c_str()) == 1;
  }
  if (!named) throw TlsError("TLS set-up failed: the host name cannot be verified");

  api.ERR_clear_error();
  impl->tcp->SetHandshakeDeadline(deadline);
  int result = api.SSL_connect(impl->ssl);
  impl->tcp->SetHandshakeDeadline(std::nullopt);
  if (result != 1) impl->RaiseHandshakeFailure();
  impl->open = true;
  TraceSession(impl->ssl);
  return std::unique_ptr<TlsStream>(new TlsStream(std::move(impl)));
}

size_t TlsStream::Read(uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const OpenSslApi& api = OpenSsl();
  api.ERR_clear_error();
  size_t got = 0;
  int result = api.SSL_read_ex(impl_->ssl, data, size, &got);
  if (result == 1) return got;
  int reason = api.SSL_get_error(impl_->ssl, result);
  if (reason == SSL_ERROR_ZERO_RETURN) {
    impl_->end_confirmed = true;
    return 0;
  }
  impl_->RaiseTransportFailure();
  impl_->open = false;
  // The connection ended without close_notify (the library reports that as
  // an error): an end all the same, but not one the server has vouched for.
  if (impl_->state.eof) {
    api.ERR_clear_error();
    return 0;
  }
  throw Error(kind::kTlsRead, "TLS read failed: " + TakeLibraryErrorText());
}

bool TlsStream::EndIsConfirmed() const { return impl_->end_confirmed; }

void TlsStream::Write(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const OpenSslApi& api = OpenSsl();
  api.ERR_clear_error();
  size_t written = 0;
  if (api.SSL_write_ex(impl_->ssl, data, size, &written) == 1 && written == size) return;
  impl_->RaiseTransportFailure();
  impl_->open = false;
  throw Error(kind::kTlsWrite, "TLS write failed: " + TakeLibraryErrorText());
}

}  // namespace platform
