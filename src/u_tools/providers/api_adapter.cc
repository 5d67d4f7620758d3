/*
 * Picks the API adapter and base URL for a provider name, and holds helpers for building results
 * and shortening answer text. Provider names are compared exactly, so another spelling or case
 * counts as unknown.
 */
#include "u_tools/providers/api_adapter.h"

#include <algorithm>

#include "platform/text_encoding.h"
#include "u_tools/providers/cloudflare.h"
#include "u_tools/providers/digitalocean.h"
#include "u_tools/providers/route53.h"

namespace u_tools::providers {

std::string_view TypeName(RecordType type) { return type == RecordType::kA ? "A" : "AAAA"; }

// The names here must match those in DefaultApiBase and MakeApiAdapter; a name accepted only here
// would get an empty base and a null adapter.
bool IsApiProvider(std::string_view provider) {
  return provider == "cloudflare" || provider == "digitalocean" || provider == "route53";
}

std::string DefaultApiBase(std::string_view provider) {
  if (provider == "cloudflare") return "https://api.cloudflare.com/client/v4";
  if (provider == "digitalocean") return "https://api.digitalocean.com/v2";
  if (provider == "route53") return "https://route53.amazonaws.com/2013-04-01";
  return "";
}

// Returns null for an unknown provider. The clock is handed on only to the Route 53 adapter.
std::unique_ptr<ApiAdapter> MakeApiAdapter(std::string_view provider, ApiTransport transport,
                                           std::function<int64_t()> now_utc_seconds) {
  if (provider == "cloudflare") return std::make_unique<CloudflareAdapter>(std::move(transport));
  if (provider == "digitalocean") {
    return std::make_unique<DigitalOceanAdapter>(std::move(transport));
  }
  if (provider == "route53") {
    return std::make_unique<Route53Adapter>(std::move(transport), std::move(now_utc_seconds));
  }
  return nullptr;
}

// Decoding comes first so that the octet test below works on valid UTF-8, and line feeds go before
// counting so they use up none of the limit.
std::string AnswerLineText(std::string_view body) {
  std::string text = platform::DecodeUtf8Lossy(body);
  std::erase(text, '\n');
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A character starts at every octet that is not a continuation octet.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // True at the first octet of the character after the limit, so the cut never splits a
    // character; a text of exactly the limit is returned whole.
    if (characters++ == kAnswerLineMaxCharacters) return text.substr(0, i);
  }
  return text;
}

ApiResult AnswerResult(const ApiReply& reply, UpdateStatus status) {
  ApiResult result;
  result.kind = ApiResult::Kind::kAnswer;
  result.status = status;
  result.text = AnswerLineText(reply.body);
  result.retry_after = reply.retry_after;
  return result;
}

ApiResult ConfigurationResult(std::string text) {
  ApiResult result;
  result.kind = ApiResult::Kind::kConfiguration;
  result.text = std::move(text);
  return result;
}

std::string DefaultZone(std::string_view host_name) {
  if (!host_name.empty() && host_name.back() == '.') host_name.remove_suffix(1);
  const size_t last = host_name.rfind('.');
  // A dot at position 0 must stop here, since last - 1 would wrap round and search the whole name
  // again.
  if (last == std::string_view::npos || last == 0) return std::string(host_name);
  // For "a.b.example.org" this finds the dot after "b", which leaves "example.org"; "example.org"
  // itself has no earlier dot and is returned whole.
  const size_t before = host_name.rfind('.', last - 1);
  if (before == std::string_view::npos) return std::string(host_name);
  return std::string(host_name.substr(before + 1));
}

}  // namespace u_tools::providers
