/// DigitalOcean's API (v2): the record by type and full name within the
/// domain (the zone), a change by PUT with its type and address (its TTL
/// kept) and, for a missing record, a new one (POST).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "u_tools/providers/record_api.h"

namespace u_tools::providers {

class DigitalOceanAdapter : public RecordApi {
 public:
  explicit DigitalOceanAdapter(ApiTransport transport) : transport_(std::move(transport)) {}

  ApiResult Read(const ApiHost& host, RecordType type, ApiRecord& record) override;
  ApiRequest ChangeRequest(const ApiHost& host, RecordType type, const ApiRecord& record,
                           std::string_view address) override;
  ApiResult Change(const ApiHost& host, RecordType type, const ApiRecord& record,
                   std::string_view address) override;

 private:
  ApiTransport transport_;
};

/// The records of a list answer ("domain_records": each one's "id", "data"
/// and "ttl"), or nothing when the answer holds no such list. Takes any octets.
std::optional<std::vector<ApiRecord>> ReadDigitalOceanRecords(std::string_view body);

/// True when a change's answer holds a "domain_record" with `address` as its data.
bool DigitalOceanChangeConfirmed(std::string_view body, std::string_view address);

/// The status of an answer that is no success: 429 and 5xx kServerError, 401
/// and 403 kBadAuth, 404 (no such domain) kNoHost, else kUnrecognised.
UpdateStatus DigitalOceanFailureStatus(const ApiReply& reply);

}  // namespace u_tools::providers
