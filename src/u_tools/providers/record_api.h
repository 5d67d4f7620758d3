/// The providers whose record is read through a web API and then changed
/// (cloudflare, digitalocean, route53): one adapter per API, behind one
/// interface. An adapter builds each request and reads each answer; the
/// exchange itself goes through the transport it is given, so that the
/// caller owns the connection (one per API host for the whole run) and the
/// tests can stand in for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "u_tools/update_status.h"

namespace u_tools::providers {

enum class RecordType { kA, kAAAA };

/// "A" or "AAAA".
std::string_view TypeName(RecordType type);

struct ApiRequest {
  std::string method;                // "GET", "POST", "PUT", "PATCH"
  std::string url;
  std::vector<std::string> headers;  // "Name: value" lines
  std::string body;
  std::vector<std::string> secrets;  // octets that any display of the request masks
};

struct ApiReply {
  int status = 0;
  std::string body;
  std::optional<std::string> retry_after;
};

/// Sends one request and returns the answer, whatever its status; raises
/// platform::Error for a failure of the transport itself.
using ApiTransport = std::function<ApiReply(const ApiRequest&)>;

/// What a host of an API provider is configured with.
struct ApiHost {
  std::string base_url;   // the API's base address, path prefix included, no final "/"
  std::string host_name;
  std::string zone;       // the Zone key's value; "" when it has none
  std::string user;
  std::string password;
};

/// A record as the provider holds it.
struct ApiRecord {
  bool found = false;
  std::string address;  // its content
  std::string id;       // the provider's id of it (not used by every API)
  int64_t ttl = 0;      // 0: not known
  std::string zone_id;  // the zone it is in, as the API names it
};

/// The outcome of a read or a change that the caller reports.
struct ApiResult {
  enum class Kind {
    kDone,           // read, or changed as asked
    kAnswer,         // the provider's answer refused or was not understood: `status`
    kConfiguration,  // the host cannot be handled as configured (exit 9); nothing sent
  };
  Kind kind = Kind::kDone;
  UpdateStatus status = UpdateStatus::kGood;
  /// The text after "Host<i>: ": the answer (line feeds removed), or what is
  /// wrong with the configuration.
  std::string text;
  std::optional<std::string> retry_after;
  /// The provider refused a request's signature for the time it carries
  /// (a clock that is off); `request_time` is that time as sent.
  bool refused_for_time = false;
  std::string request_time;
};

class RecordApi {
 public:
  virtual ~RecordApi() = default;

  /// Reads the record of `type` of `host` into `record`.
  virtual ApiResult Read(const ApiHost& host, RecordType type, ApiRecord& record) = 0;

  /// The request that sets the record read by Read (or creates it when
  /// Read found none) to `address`.
  virtual ApiRequest ChangeRequest(const ApiHost& host, RecordType type, const ApiRecord& record,
                                   std::string_view address) = 0;

  /// Sends ChangeRequest and reads its answer: kDone when the provider set
  /// `address`.
  virtual ApiResult Change(const ApiHost& host, RecordType type, const ApiRecord& record,
                           std::string_view address) = 0;
};

/// The API's base address when no "[Provider:NAME] Url=" moves it.
std::string DefaultApiBase(std::string_view provider);

/// The adapter of `provider` ("cloudflare", "digitalocean" or "route53") over `transport`.
/// `now_utc_seconds` gives the time that a signed request carries.
std::unique_ptr<RecordApi> MakeRecordApi(std::string_view provider, ApiTransport transport,
                                           std::function<int64_t()> now_utc_seconds);

// Shared by the adapters --------------------------------------------------

/// The answer as a line shows it (before the line cuts it): line feeds
/// removed, invalid UTF-8 replaced.
std::string AnswerLineText(std::string_view body);

/// A failed answer of `reply` that reads as `status`.
ApiResult AnswerResult(const ApiReply& reply, UpdateStatus status);

/// A host that cannot be handled as configured, with `text`.
ApiResult ConfigurationResult(std::string text);

/// The host whose read found `count` records of `type` where only one can be kept.
ApiResult SeveralRecordsResult(size_t count, RecordType type, const std::string& host_name);

/// A change that `reply` confirms; its text is the answer.
ApiResult ChangedResult(const ApiReply& reply);

/// True for a status of 200 to 299.
bool IsSuccessStatus(int status);

/// `value` percent-encoded as one segment or query value of a URL.
std::string UrlComponent(std::string_view value);

/// A request with `token` as its Bearer credentials (masked wherever the
/// request is shown), and a JSON body when `body` is not empty.
ApiRequest BearerRequest(std::string method, std::string url, const std::string& token,
                         std::string body);

}  // namespace u_tools::providers
