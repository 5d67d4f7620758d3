/*
 * Reads and changes one DNS record through Cloudflare's API. Read gets the zone's id from
 * FindZone, which remembers it per token and zone name, then looks up the record and stores the
 * zone id with it. ChangeRequest and Change take that id from the record, so they need one that
 * Read has filled. A success status alone settles nothing: the body must also report success, or
 * the reply is treated as a failure.
 */
#include "u_tools/providers/cloudflare.h"

#include <algorithm>
#include <array>

#include "u_tools/providers/api_json.h"

namespace u_tools::providers {

namespace {

using nlohmann::json;

// The API's error codes for a token that is missing, malformed, unknown,
// expired or lacks the permission asked for.
constexpr std::array<int, 9> kAuthErrorCodes = {1000, 6003, 6103, 6111, 9103,
                                                9106, 9107, 9109, 10000};

// A body that did not parse is a discarded value, not an object, and so counts as no success. The
// type is checked before get<bool>, which throws on any other type.
bool IsSuccess(const json& answer) {
  if (!answer.is_object()) return false;
  const auto success = answer.find("success");
  return success != answer.end() && success->is_boolean() && success->get<bool>();
}

ApiRequest Request(std::string method, std::string url, const ApiHost& host, std::string body) {
  return BearerRequest(std::move(method), std::move(url), host.password, std::move(body));
}

ApiResult Failure(const ApiReply& reply) {
  return AnswerResult(reply, CloudflareFailureStatus(reply));
}

}  // namespace

// `ok` tells an unreadable answer from a valid list with no entries. Callers depend on that: the
// first is a failure, the second means that the zone or record does not exist, and a missing
// record leads to a new one.
CloudflareList ReadCloudflareList(std::string_view body) {
  CloudflareList list;
  const json answer = ParseApiJson(body);
  if (!IsSuccess(answer)) return list;
  const auto result = answer.find("result");
  if (result == answer.end() || !result->is_array()) return list;
  list.ok = true;
  for (const json& entry : *result) {
    ApiRecord record;
    record.found = true;
    record.id = IdAt(entry, "id");
    record.address = StringAt(entry, "content");
    record.ttl = IntegerAt(entry, "ttl");
    list.entries.push_back(std::move(record));
  }
  return list;
}

bool CloudflareChangeConfirmed(std::string_view body, std::string_view address) {
  const json answer = ParseApiJson(body);
  if (!IsSuccess(answer)) return false;
  const auto result = answer.find("result");
  return result != answer.end() && StringAt(*result, "content") == address;
}

// The order matters: the error codes are looked at before 404, so a 404 carrying code 9109 is
// kBadAuth and not kNoHost. A 2xx reply also gets here when its body was no success, and ends as
// kUnrecognised unless a code matches.
UpdateStatus CloudflareFailureStatus(const ApiReply& reply) {
  if (reply.status == 429 || reply.status >= 500) return UpdateStatus::kServerError;
  if (reply.status == 401 || reply.status == 403) return UpdateStatus::kBadAuth;
  const json answer = ParseApiJson(reply.body);
  if (answer.is_object()) {
    const auto errors = answer.find("errors");
    if (errors != answer.end() && errors->is_array()) {
      for (const json& error : *errors) {
        if (!error.is_object()) continue;
        const auto code = error.find("code");
        if (code == error.end() || !code->is_number_integer()) continue;
        if (std::find(kAuthErrorCodes.begin(), kAuthErrorCodes.end(), code->get<int64_t>()) !=
            kAuthErrorCodes.end()) {
          return UpdateStatus::kBadAuth;
        }
      }
    }
  }
  if (reply.status == 404) return UpdateStatus::kNoHost;
  return UpdateStatus::kUnrecognised;
}

std::vector<std::string> CloudflareZoneCandidates(std::string_view host_name) {
  // A closing dot would otherwise count as one more label.
  if (!host_name.empty() && host_name.back() == '.') host_name.remove_suffix(1);
  std::vector<std::string> candidates;
  const size_t labels = static_cast<size_t>(std::count(host_name.begin(), host_name.end(), '.')) + 1;
  if (labels <= 2) {
    candidates.emplace_back(host_name);
    return candidates;
  }
  std::string_view rest = host_name;
  // `left` is the number of labels in `rest`. For "a.b.example.org" it starts at 4, and two passes
  // give "b.example.org" and "example.org".
  for (size_t left = labels; left > 2; --left) {
    rest.remove_prefix(rest.find('.') + 1);
    candidates.emplace_back(rest);
  }
  return candidates;
}

// Returns a default result, whose kind is kDone, once zone_id is set. A configured zone is the
// only candidate; otherwise the parent names are tried, longest first.
ApiResult CloudflareAdapter::FindZone(const ApiHost& host, std::string& zone_id) {
  const std::vector<std::string> candidates =
      host.zone.empty() ? CloudflareZoneCandidates(host.host_name)
                        : std::vector<std::string>{host.zone};
  // Every candidate is looked up in the remembered ids before anything is sent, so the AAAA read
  // after an A read asks for no zone again.
  for (const std::string& name : candidates) {
    if (auto known = zone_ids_.find(host.password + "\n" + name); known != zone_ids_.end()) {
      zone_id = known->second;
      return {};
    }
  }
  std::string asked;
  for (const std::string& name : candidates) {
    const ApiReply reply =
        transport_(Request("GET", host.base_url + "/zones?name=" + UrlComponent(name), host, ""));
    // A failed request ends the search: it says nothing about whether the zone exists, so going on
    // to a shorter name could end in a misleading "no zone" answer.
    if (!IsSuccessStatus(reply.status)) return Failure(reply);
    const CloudflareList zones = ReadCloudflareList(reply.body);
    if (!zones.ok) return Failure(reply);
    if (!zones.entries.empty() && !zones.entries.front().id.empty()) {
      zone_id = zones.entries.front().id;
      zone_ids_[host.password + "\n" + name] = zone_id;
      return {};
    }
    // Collects the names that matched nothing, for the message below.
    asked += (asked.empty() ? "" : ", ") + name;
  }
  ApiResult result;
  result.kind = ApiResult::Kind::kAnswer;
  result.status = UpdateStatus::kNoHost;
  result.text = "no zone of this token is named " + asked;
  return result;
}

ApiResult CloudflareAdapter::Read(const ApiHost& host, RecordType type, ApiRecord& record) {
  // Cleared first, so a failed read leaves no id of an earlier record behind.
  record = {};
  std::string zone_id;
  ApiResult zone = FindZone(host, zone_id);
  if (zone.kind != ApiResult::Kind::kDone) return zone;
  record.zone_id = zone_id;
  const ApiReply reply = transport_(Request(
      "GET",
      host.base_url + "/zones/" + UrlComponent(zone_id) + "/dns_records?type=" +
          std::string(TypeName(type)) + "&name=" + UrlComponent(host.host_name),
      host, ""));
  if (!IsSuccessStatus(reply.status)) return Failure(reply);
  const CloudflareList records = ReadCloudflareList(reply.body);
  if (!records.ok) return Failure(reply);
  // A change addresses one record id, so several matches are reported rather than one being
  // picked.
  if (records.entries.size() > 1) {
    return SeveralRecordsResult(records.entries.size(), type, host.host_name);
  }
  if (!records.entries.empty()) {
    record = records.entries.front();
    // The assignment above replaced the whole record, zone id included, so it is set again. When
    // no record exists, the one set before the request stays, and the POST relies on it.
    record.zone_id = zone_id;
  }
  return {};
}

ApiRequest CloudflareAdapter::ChangeRequest(const ApiHost& host, RecordType type,
                                            const ApiRecord& record, std::string_view address) {
  const std::string records_url =
      host.base_url + "/zones/" + UrlComponent(record.zone_id) + "/dns_records";
  // `found` chooses between changing the record by its id and creating one.
  if (record.found) {
    return Request("PATCH", records_url + "/" + UrlComponent(record.id), host,
                   json{{"content", address}}.dump());
  }
  // A new record: TTL 1 is the API's "automatic", and it is not proxied.
  json body = {{"type", TypeName(type)}, {"name", host.host_name}, {"content", address},
               {"ttl", 1}, {"proxied", false}};
  return Request("POST", records_url, host, body.dump());
}

ApiResult CloudflareAdapter::Change(const ApiHost& host, RecordType type, const ApiRecord& record,
                                    std::string_view address) {
  const ApiReply reply = transport_(ChangeRequest(host, type, record, address));
  // Both the status and the content must agree: a 200 whose record holds another address goes to
  // Failure.
  if (IsSuccessStatus(reply.status) && CloudflareChangeConfirmed(reply.body, address)) {
    return ChangedResult(reply);
  }
  return Failure(reply);
}

}  // namespace u_tools::providers
