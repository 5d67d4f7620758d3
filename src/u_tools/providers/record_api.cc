#include "u_tools/providers/record_api.h"

#include <algorithm>

#include "platform/http/url.h"
#include "platform/text_encoding.h"
#include "u_tools/providers/cloudflare.h"
#include "u_tools/providers/digitalocean.h"
#include "u_tools/providers/route53.h"

namespace u_tools::providers {

std::string_view TypeName(RecordType type) { return type == RecordType::kA ? "A" : "AAAA"; }


std::string DefaultApiBase(std::string_view provider) {
  if (provider == "cloudflare") return "https://api.cloudflare.com/client/v4";
  if (provider == "digitalocean") return "https://api.digitalocean.com/v2";
  if (provider == "route53") return "https://route53.amazonaws.com/2013-04-01";
  return "";
}

std::unique_ptr<RecordApi> MakeRecordApi(std::string_view provider, ApiTransport transport,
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

std::string AnswerLineText(std::string_view body) {
  std::string text = platform::DecodeUtf8Lossy(body);
  std::erase(text, '\n');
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

ApiResult SeveralRecordsResult(size_t count, RecordType type, const std::string& host_name) {
  return ConfigurationResult(std::to_string(count) + " " + std::string(TypeName(type)) +
                             " records found for " + host_name +
                             "; only a single one can be kept");
}

ApiResult ChangedResult(const ApiReply& reply) {
  ApiResult done;
  done.text = AnswerLineText(reply.body);
  return done;
}

bool IsSuccessStatus(int status) { return status >= 200 && status <= 299; }

std::string UrlComponent(std::string_view value) {
  return platform::PercentEncode(value, platform::PercentEncodeKeep::kUnreserved);
}

ApiRequest BearerRequest(std::string method, std::string url, const std::string& token,
                         std::string body) {
  ApiRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.push_back("Authorization: Bearer " + token);
  if (!body.empty()) request.headers.push_back("Content-Type: application/json");
  request.body = std::move(body);
  request.secrets.push_back(token);
  return request;
}

}  // namespace u_tools::providers
