/// Amazon Route 53's API (2013-04-01), every request signed with AWS
/// Signature Version 4 (the user name is the access key id, the password the
/// secret key; region us-east-1, service route53). The Zone key holds the
/// hosted zone's id and is required. The record set is read by name and type
/// (one item) and changed with one UPSERT that keeps its TTL.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "u_tools/providers/record_api.h"

namespace u_tools::providers {

class Route53Adapter : public RecordApi {
 public:
  Route53Adapter(ApiTransport transport, std::function<int64_t()> now_utc_seconds)
      : transport_(std::move(transport)), now_utc_seconds_(std::move(now_utc_seconds)) {}

  ApiResult Read(const ApiHost& host, RecordType type, ApiRecord& record) override;
  ApiRequest ChangeRequest(const ApiHost& host, RecordType type, const ApiRecord& record,
                           std::string_view address) override;
  ApiResult Change(const ApiHost& host, RecordType type, const ApiRecord& record,
                   std::string_view address) override;

 private:
  ApiRequest Signed(const ApiHost& host, std::string method, std::string path,
                    const std::vector<std::pair<std::string, std::string>>& query,
                    std::string body);
  ApiResult Failure(const ApiReply& reply, const ApiRequest& request) const;

  ApiTransport transport_;
  std::function<int64_t()> now_utc_seconds_;
};

/// The first record set of a ListResourceRecordSetsResponse, when its name
/// and type are the ones asked for.
struct Route53Listing {
  bool ok = false;      // the answer is such a response
  bool found = false;   // its first record set is the one asked for
  bool alias = false;   // an alias record set (no values of its own)
  int64_t ttl = 0;
  std::vector<std::string> values;
};

/// Reads a listing answer for `host_name` (with or without its final dot,
/// letters in any case) and `type`; takes any octets.
Route53Listing ReadRoute53Listing(std::string_view body, std::string_view host_name,
                                  RecordType type);

/// True when the answer is a ChangeResourceRecordSetsResponse with its ChangeInfo.
bool Route53ChangeAccepted(std::string_view body);

/// The Code and Message of an ErrorResponse, or nothing for another answer.
struct Route53Error {
  std::string code;
  std::string message;
};
std::optional<Route53Error> ReadRoute53Error(std::string_view body);

/// True when the answer refuses the request for the time it was signed at
/// (the signing computer's clock is off).
bool Route53RefusedForTime(const ApiReply& reply);

/// The status of an answer that is no success: a refused signature or key
/// kBadAuth, throttling, 429 and 5xx kServerError, a hosted zone that does
/// not exist kNoHost, else kUnrecognised. A refusal for the time is
/// kServerError: what is wrong is the clock, not the key, and the host is
/// tried again after the back-off.
UpdateStatus Route53FailureStatus(const ApiReply& reply);

/// The hosted zone's id in `zone` ("Z1PA6795UKMFR9" or
/// "/hostedzone/Z1PA6795UKMFR9"), or nothing when it is no id.
std::optional<std::string> Route53ZoneId(std::string_view zone);

/// The ChangeResourceRecordSetsRequest with one UPSERT of `host_name`'s
/// record set of `type`: `address` as its one value, `ttl` its TTL.
std::string Route53ChangeBody(std::string_view host_name, RecordType type, int64_t ttl,
                              std::string_view address);

}  // namespace u_tools::providers
