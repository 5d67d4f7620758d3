// Answers are written by hand: the bed needs no JSON library, and the
// texts stay as the reference documents them.
#include "bed_api.h"

#include <cstdio>

namespace bench {

namespace {

// Knows only two reasons: any status but 200 is labelled "Not Found".
std::string JsonAnswer(int status, const std::string& body) {
  const char* reason = status == 200 ? "OK" : "Not Found";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// `result` is inserted as it is, so it must already be valid JSON, such as "[]" or an object.
std::string Envelope(const std::string& result, bool success = true) {
  return std::string("{\"success\":") + (success ? "true" : "false") +
         ",\"errors\":[],\"messages\":[],\"result\":" + result + "}";
}

// The one place that raises `refused`, so each 404 is counted exactly once.
std::string NotFound(ApiCounters& counters) {
  counters.refused.fetch_add(1, std::memory_order_relaxed);
  return JsonAnswer(404, "{\"success\":false,\"errors\":[{\"code\":7003,\"message\":\"Could not "
                         "route to the path\"}],\"messages\":[],\"result\":null}");
}

// The value of `name` in a query string, undecoded; "" when absent.
std::string QueryValue(std::string_view target, std::string_view name) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return "";
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Checking for '=' right after the name keeps "names=x" from matching "name". An empty value,
    // as in "name=", also returns "", and the first match wins.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return "";
}

std::string Dotted(const std::array<uint8_t, 4>& octets) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
  return text;
}

// The id is "rec-" plus the host, which lets a PATCH recover the host from its path without a
// stored id. Nothing is escaped; both callers first make sure that the host is a key of the table.
std::string RecordJson(const std::string& host, const std::string& content) {
  return "{\"id\":\"rec-" + host + "\",\"zone_id\":\"" + kApiZoneId +
         "\",\"zone_name\":\"" + kBenchZone + "\",\"name\":\"" + host +
         "\",\"type\":\"A\",\"content\":\"" + content +
         "\",\"proxied\":false,\"ttl\":1,\"locked\":false}";
}

// The "content" string of a JSON body; "" when there is none.
std::string ContentOf(std::string_view body) {
  const size_t key = body.find("\"content\"");
  if (key == std::string_view::npos) return "";
  const size_t open = body.find('"', body.find(':', key));
  if (open == std::string_view::npos) return "";
  const size_t close = body.find('"', open + 1);
  if (close == std::string_view::npos) return "";
  return std::string(body.substr(open + 1, close - open - 1));
}

}  // namespace

std::optional<std::string> AnswerApiRequest(std::string_view method, std::string_view target,
                                            std::string_view body, const DnsTable& table,
                                            ApiCounters& counters) {
  const std::string_view prefix = kApiPrefix;
  if (target.substr(0, prefix.size()) != prefix) return std::nullopt;
  // In "/client/v4/zones?name=x" the '?' is at 16 and the prefix has 11 characters, so the path is
  // the 5 of "zones". Without a '?' the count is huge and substr stops at the end.
  const std::string_view path = target.substr(prefix.size(), target.find('?') - prefix.size());
  const std::string zone_path = std::string("zones/") + kApiZoneId + "/dns_records";
  if (method == "GET" && path == "zones") {
    counters.zone_reads.fetch_add(1, std::memory_order_relaxed);
    const bool ours = QueryValue(target, "name") == kBenchZone;
    return JsonAnswer(200, Envelope(ours ? std::string("[{\"id\":\"") + kApiZoneId +
                                               "\",\"name\":\"" + kBenchZone +
                                               "\",\"status\":\"active\"}]"
                                         : "[]"));
  }
  if (method == "GET" && path == zone_path) {
    counters.record_reads.fetch_add(1, std::memory_order_relaxed);
    const std::string host = QueryValue(target, "name");
    auto found = table.find(host);
    // An unknown host or another record type is an empty list with status 200, not a 404. The host
    // is compared undecoded and with its case as sent.
    if (found == table.end() || QueryValue(target, "type") != "A") {
      return JsonAnswer(200, Envelope("[]"));
    }
    return JsonAnswer(200, Envelope("[" + RecordJson(host, Dotted(found->second.ipv4)) + "]"));
  }
  const std::string record_prefix = zone_path + "/rec-";
  if (method == "PATCH" && path.substr(0, record_prefix.size()) == record_prefix) {
    const std::string host(path.substr(record_prefix.size()));
    if (table.find(host) == table.end()) return NotFound(counters);
    counters.record_changes.fetch_add(1, std::memory_order_relaxed);
    // Echoes the content that was sent; the table is const, so the next read returns the old
    // address again.
    return JsonAnswer(200, Envelope(RecordJson(host, ContentOf(body))));
  }
  // Also catches known paths used with another method.
  return NotFound(counters);
}

}  // namespace bench
