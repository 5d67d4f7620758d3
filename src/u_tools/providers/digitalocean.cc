/*
 * Reads and changes one DNS record through DigitalOcean's API, which addresses a zone by its name,
 * so no request for an id comes first. Read looks the record up by type and name; ChangeRequest
 * then addresses it by id, or creates it when none was found. Change sends that same request and
 * counts it as done only when the answer repeats the new address.
 */
#include "u_tools/providers/digitalocean.h"

#include "u_tools/providers/api_json.h"
#include "u_tools/providers/provider.h"

namespace u_tools::providers {

namespace {

using nlohmann::json;

std::string ZoneOf(const ApiHost& host) {
  return host.zone.empty() ? DefaultZone(host.host_name) : host.zone;
}

ApiRequest Request(std::string method, std::string url, const ApiHost& host, std::string body) {
  return BearerRequest(std::move(method), std::move(url), host.password, std::move(body));
}

// The address is under "data" in this API. A missing or mistyped field becomes "" or 0 instead of
// an error.
ApiRecord RecordOf(const json& entry) {
  ApiRecord record;
  record.found = true;
  record.id = IdAt(entry, "id");
  record.address = StringAt(entry, "data");
  record.ttl = IntegerAt(entry, "ttl");
  return record;
}

ApiResult Failure(const ApiReply& reply) {
  return AnswerResult(reply, DigitalOceanFailureStatus(reply));
}

}  // namespace

// nullopt means the answer could not be read, an empty vector that no record matches; Read fails
// on the first and accepts the second.
std::optional<std::vector<ApiRecord>> ReadDigitalOceanRecords(std::string_view body) {
  const json answer = ParseApiJson(body);
  if (!answer.is_object()) return std::nullopt;
  const auto list = answer.find("domain_records");
  if (list == answer.end() || !list->is_array()) return std::nullopt;
  std::vector<ApiRecord> records;
  for (const json& entry : *list) records.push_back(RecordOf(entry));
  return records;
}

bool DigitalOceanChangeConfirmed(std::string_view body, std::string_view address) {
  const json answer = ParseApiJson(body);
  if (!answer.is_object()) return false;
  const auto record = answer.find("domain_record");
  return record != answer.end() && StringAt(*record, "data") == address;
}

// Goes by the HTTP status alone. A 2xx reply whose body was unreadable or did not confirm the
// change ends as kUnrecognised.
UpdateStatus DigitalOceanFailureStatus(const ApiReply& reply) {
  if (reply.status == 429 || reply.status >= 500) return UpdateStatus::kServerError;
  if (reply.status == 401 || reply.status == 403) return UpdateStatus::kBadAuth;
  if (reply.status == 404) return UpdateStatus::kNoHost;
  return UpdateStatus::kUnrecognised;
}

ApiResult DigitalOceanAdapter::Read(const ApiHost& host, RecordType type, ApiRecord& record) {
  record = {};
  const std::string zone = ZoneOf(host);
  const ApiReply reply = transport_(Request(
      "GET",
      host.base_url + "/domains/" + UrlComponent(zone) + "/records?type=" +
          std::string(TypeName(type)) + "&name=" + UrlComponent(host.host_name),
      host, ""));
  if (!IsSuccessStatus(reply.status)) return Failure(reply);
  std::optional<std::vector<ApiRecord>> records = ReadDigitalOceanRecords(reply.body);
  if (!records) return Failure(reply);
  // More than one match is an error, since a change goes to a single id.
  if (records->size() > 1) return SeveralRecordsResult(records->size(), type, host.host_name);
  // With an empty list `found` stays false, which later makes ChangeRequest create the record.
  if (!records->empty()) record = records->front();
  record.zone_id = zone;
  return {};
}

ApiRequest DigitalOceanAdapter::ChangeRequest(const ApiHost& host, RecordType type,
                                              const ApiRecord& record, std::string_view address) {
  // Worked out from the host again, not taken from record.zone_id, so Read and this method must be
  // given the same host.
  const std::string zone = ZoneOf(host);
  const std::string records_url = host.base_url + "/domains/" + UrlComponent(zone) + "/records";
  if (record.found) {
    // PUT wants the type besides the data; the TTL it is not given stays.
    return Request("PUT", records_url + "/" + UrlComponent(record.id), host,
                   json{{"type", TypeName(type)}, {"data", address}}.dump());
  }
  // The new record's name is given within the zone, unlike the filter in Read, which sends the
  // full host name.
  json body = {{"type", TypeName(type)}, {"name", NameInZone(host.host_name, zone)},
               {"data", address}};
  return Request("POST", records_url, host, body.dump());
}

ApiResult DigitalOceanAdapter::Change(const ApiHost& host, RecordType type,
                                      const ApiRecord& record, std::string_view address) {
  const ApiReply reply = transport_(ChangeRequest(host, type, record, address));
  // A success status is not enough; the record in the answer must hold the address just sent.
  if (IsSuccessStatus(reply.status) && DigitalOceanChangeConfirmed(reply.body, address)) {
    return ChangedResult(reply);
  }
  return Failure(reply);
}

}  // namespace u_tools::providers
