// Placeholder until the HTTP client lands.
#include "platform/http_client.h"

#include "platform/error.h"

namespace platform {
struct HttpClient::Impl {};
HttpClient::HttpClient(HttpTimeouts) : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;
void HttpClient::SetCredentials(std::string, std::string) {}
int HttpClient::Get(const std::string&, ResponseBuffer&) {
  throw Error("ENotImplemented", "not built yet");
}
}  // namespace platform
