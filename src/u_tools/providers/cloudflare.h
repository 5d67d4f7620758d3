/// Cloudflare's API (v4): the zone's id by its name, the record by type and
/// name, a change of its content alone (PATCH, so its TTL, proxied flag and
/// comment stay as they are) and, for a missing record, a new one (POST).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "u_tools/providers/record_api.h"

namespace u_tools::providers {

class CloudflareAdapter : public RecordApi {
 public:
  explicit CloudflareAdapter(ApiTransport transport) : transport_(std::move(transport)) {}

  ApiResult Read(const ApiHost& host, RecordType type, ApiRecord& record) override;
  ApiRequest ChangeRequest(const ApiHost& host, RecordType type, const ApiRecord& record,
                           std::string_view address) override;
  ApiResult Change(const ApiHost& host, RecordType type, const ApiRecord& record,
                   std::string_view address) override;

 private:
  ApiResult FindZone(const ApiHost& host, std::string& zone_id);

  ApiTransport transport_;
  // Token and zone name to the zone's id, as found in this run: a zone of the
  // same name may be another one under another account's token.
  std::map<std::string, std::string> zone_ids_;
};

/// What a list answer (of zones or of DNS records) holds.
struct CloudflareList {
  bool ok = false;                 // "success" true and a "result" array
  std::vector<ApiRecord> entries;  // each one's "id", "content" and "ttl"
};

/// Reads a list answer; takes any octets.
CloudflareList ReadCloudflareList(std::string_view body);

/// True when a change's answer is a success holding `address` as its content.
bool CloudflareChangeConfirmed(std::string_view body, std::string_view address);

/// The status of an answer that is no success: 429 and 5xx kServerError, a
/// refused or insufficient token (401, 403, or one of the API's
/// authentication error codes) kBadAuth, 404 kNoHost, else kUnrecognised.
UpdateStatus CloudflareFailureStatus(const ApiReply& reply);

/// The names asked for the zone of `host_name` without a Zone key: its parent
/// names from the longest down to its last two labels (the host itself when it
/// has just two).
std::vector<std::string> CloudflareZoneCandidates(std::string_view host_name);

}  // namespace u_tools::providers
