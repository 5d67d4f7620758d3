/*
 * Reads and changes one Route 53 record set through signed XML requests. Read checks the zone id,
 * fetches a listing of one item and fills an ApiRecord; ChangeRequest takes the zone id and TTL
 * from that record, so Read has to come first. Both paths build their request in Signed and send
 * it through the transport, and an answer they can't accept goes to Failure. The free functions
 * parse and classify answers without any state, while the adapter holds only its transport and its
 * clock.
 */
#include "u_tools/providers/route53.h"

#include "platform/http/http_client.h"
#include "platform/http/url.h"
#include "platform/signing/aws_sigv4.h"
#include "platform/text_encoding.h"
#include "platform/xml/xml_reader.h"

namespace u_tools::providers {

namespace {

using platform::XmlElement;

constexpr char kNamespace[] = "https://route53.amazonaws.com/doc/2013-04-01/";
// Used when there is no record yet, or when its TTL could not be read.
constexpr int64_t kNewRecordTtl = 300;
constexpr size_t kMaxZoneIdLength = 32;

// Codes that mean the key or signature was refused. SignatureDoesNotMatch can also come from a
// wrong clock, so Route53RefusedForTime has to be asked before this list.
constexpr std::string_view kAuthCodes[] = {
    "SignatureDoesNotMatch", "InvalidClientTokenId", "IncompleteSignature",
    "MissingAuthenticationToken", "AccessDenied", "InvalidSignature", "UnrecognizedClient"};
// Codes for passing conditions. They decide before the HTTP status does, so "Throttling" sent with
// status 400 is still kServerError.
constexpr std::string_view kRetryCodes[] = {"Throttling", "ThrottlingException",
                                            "PriorRequestNotComplete", "ServiceUnavailable",
                                            "InternalFailure", "RequestLimitExceeded"};

bool Contains(const auto& list, std::string_view code) {
  for (std::string_view entry : list) {
    if (entry == code) return true;
  }
  return false;
}

// Gives both sides of a comparison the same form: "Home.Example.org" and "home.example.org." both
// become "home.example.org.".
std::string FullName(std::string_view host_name) {
  std::string name = platform::AsciiLower(host_name);
  if (name.empty() || name.back() != '.') name += '.';
  return name;
}

}  // namespace

// The result has three stages: ok false for an answer that is no listing, ok without found when
// the record set is missing, and both when it is there. Callers must test them in that order,
// since a missing record is no failure.
Route53Listing ReadRoute53Listing(std::string_view body, std::string_view host_name,
                                  RecordType type) {
  Route53Listing listing;
  const std::optional<XmlElement> root = platform::ReadXml(body);
  if (!root || root->name != "ListResourceRecordSetsResponse") return listing;
  const XmlElement* sets = root->Child("ResourceRecordSets");
  if (!sets) return listing;
  listing.ok = true;
  // The listing starts at the name and type asked for; without such a record
  // set its first one is whatever follows them in the zone.
  const XmlElement* first = sets->Child("ResourceRecordSet");
  if (!first || platform::AsciiLower(first->ChildText("Name")) != FullName(host_name) ||
      first->ChildText("Type") != TypeName(type)) {
    return listing;
  }
  listing.found = true;
  listing.alias = first->Child("AliasTarget") != nullptr;
  const std::string ttl = first->ChildText("TTL");
  // Ten digits at most keep std::stoll from throwing. Any other text leaves ttl at 0, which
  // ChangeRequest replaces with its default.
  if (!ttl.empty() && ttl.size() <= 10 &&
      ttl.find_first_not_of("0123456789") == std::string::npos) {
    listing.ttl = std::stoll(ttl);
  }
  // An alias has no such element, so its values stay empty.
  if (const XmlElement* records = first->Child("ResourceRecords")) {
    for (const XmlElement* record : records->ChildrenNamed("ResourceRecord")) {
      listing.values.push_back(record->ChildText("Value"));
    }
  }
  return listing;
}

bool Route53ChangeAccepted(std::string_view body) {
  const std::optional<XmlElement> root = platform::ReadXml(body);
  return root && root->name == "ChangeResourceRecordSetsResponse" &&
         root->Child("ChangeInfo") != nullptr;
}

std::optional<Route53Error> ReadRoute53Error(std::string_view body) {
  const std::optional<XmlElement> root = platform::ReadXml(body);
  if (!root || root->name != "ErrorResponse") return std::nullopt;
  const XmlElement* error = root->Child("Error");
  if (!error) return std::nullopt;
  return Route53Error{error->ChildText("Code"), error->ChildText("Message")};
}

// The service can report an expired signature under the general mismatch code, so for that code
// the message has to be searched as well.
bool Route53RefusedForTime(const ApiReply& reply) {
  const std::optional<Route53Error> error = ReadRoute53Error(reply.body);
  if (!error) return false;
  if (error->code == "RequestExpired" || error->code == "RequestTimeTooSkewed") return true;
  return error->code == "SignatureDoesNotMatch" &&
         platform::AsciiLower(error->message).find("signature expired") != std::string::npos;
}

// The order decides: time refusals first, then the error code, then the HTTP status. A 403 with an
// expired signature is thus kServerError, a 403 with "AccessDenied" kBadAuth, and a 503 without
// readable XML kServerError by its status alone.
UpdateStatus Route53FailureStatus(const ApiReply& reply) {
  if (Route53RefusedForTime(reply)) return UpdateStatus::kServerError;
  if (const std::optional<Route53Error> error = ReadRoute53Error(reply.body)) {
    if (Contains(kAuthCodes, error->code)) return UpdateStatus::kBadAuth;
    if (Contains(kRetryCodes, error->code)) return UpdateStatus::kServerError;
    if (error->code == "NoSuchHostedZone") return UpdateStatus::kNoHost;
  }
  if (reply.status == 429 || reply.status >= 500) return UpdateStatus::kServerError;
  if (reply.status == 401 || reply.status == 403) return UpdateStatus::kBadAuth;
  return UpdateStatus::kUnrecognised;
}

// Letting only letters and digits through means the id can go into the request path as it is,
// without adding a segment or a query.
std::optional<std::string> Route53ZoneId(std::string_view zone) {
  // 12 is the length of "/hostedzone/".
  if (zone.starts_with("/hostedzone/")) zone.remove_prefix(12);
  if (zone.empty() || zone.size() > kMaxZoneIdLength) return std::nullopt;
  for (char c : zone) {
    const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return std::nullopt;
  }
  return std::string(zone);
}

// The host name and address are escaped because they come from outside this function; the type and
// TTL are generated text and need none.
std::string Route53ChangeBody(std::string_view host_name, RecordType type, int64_t ttl,
                              std::string_view address) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
         "<ChangeResourceRecordSetsRequest xmlns=\"" + kNamespace + "\">" +
         "<ChangeBatch><Changes><Change><Action>UPSERT</Action><ResourceRecordSet>" +
         "<Name>" + platform::XmlEscaped(FullName(host_name)) + "</Name>" +
         "<Type>" + std::string(TypeName(type)) + "</Type>" +
         "<TTL>" + std::to_string(ttl) + "</TTL>" +
         "<ResourceRecords><ResourceRecord><Value>" + platform::XmlEscaped(address) +
         "</Value></ResourceRecord></ResourceRecords>" +
         "</ResourceRecordSet></Change></Changes></ChangeBatch>" +
         "</ChangeResourceRecordSetsRequest>";
}

// Whatever is signed must be exactly what is sent, or the service refuses the signature. The
// query, time, host, content type and body therefore each come from one value used on both sides.
ApiRequest Route53Adapter::Signed(const ApiHost& host, std::string method, std::string path,
                                  const std::vector<std::pair<std::string, std::string>>& query,
                                  std::string body) {
  const std::string query_text = platform::SigV4Query(query);
  ApiRequest request;
  request.method = method;
  request.url = host.base_url + path + (query_text.empty() ? "" : "?" + query_text);
  // Parsed from the finished URL, so a path that is part of base_url is signed too.
  const platform::Url url = platform::ParseUrlOrRaise(request.url);
  // The clock is read once: the signature and the X-Amz-Date header must carry the same time.
  const std::string amz_date = platform::AmzDate(now_utc_seconds_());

  platform::SigV4Request to_sign;
  to_sign.method = std::move(method);
  to_sign.path = url.path.empty() ? "/" : url.path;
  to_sign.query = query;
  to_sign.headers = {{"host", url.HostHeader()}, {"x-amz-date", amz_date}};
  // Signed only when there is a body, matching the header added below under the same condition.
  if (!body.empty()) to_sign.headers.push_back({"content-type", "text/xml"});
  to_sign.payload = body;
  const platform::SigV4Signature signature =
      platform::SignV4(to_sign, {host.user, host.password, "us-east-1", "route53"}, amz_date);

  request.headers.push_back("X-Amz-Date: " + amz_date);
  request.headers.push_back("Authorization: " + signature.authorization);
  if (!body.empty()) request.headers.push_back("Content-Type: text/xml");
  request.body = std::move(body);
  request.secrets = {host.password, signature.signature};
  return request;
}

// The status comes from Route53FailureStatus; the text is replaced only when the body is a
// readable error answer.
ApiResult Route53Adapter::Failure(const ApiReply& reply, const ApiRequest& request) const {
  ApiResult result = AnswerResult(reply, Route53FailureStatus(reply));
  // An error answer is shown by its code and message, which a line has room
  // for. A signature mismatch's message goes on to repeat the request that
  // was signed, path and all: only its first line is shown.
  if (const std::optional<Route53Error> error = ReadRoute53Error(reply.body)) {
    std::string_view message = error->message;
    message = message.substr(0, message.find_first_of("\r\n"));
    if (const size_t repeat = message.find("The Canonical String"); repeat != message.npos) {
      message = message.substr(0, repeat);
    }
    result.text = AnswerLineText(error->code + ": " + std::string(message));
  }
  if (Route53RefusedForTime(reply)) {
    result.refused_for_time = true;
    // Takes the time from the request that was sent, not from a new clock reading, so the result
    // shows the time that was refused. 12 is the length of "X-Amz-Date: ".
    for (const std::string& header : request.headers) {
      if (header.starts_with("X-Amz-Date: ")) result.request_time = header.substr(12);
    }
  }
  return result;
}

// An empty result means the read worked, whether or not a record exists; record.found tells which.
ApiResult Route53Adapter::Read(const ApiHost& host, RecordType type, ApiRecord& record) {
  // Cleared first, so an early return leaves nothing from an earlier read.
  record = {};
  const std::optional<std::string> zone_id = Route53ZoneId(host.zone);
  if (!zone_id) {
    return ConfigurationResult(host.zone.empty()
                                   ? "route53 needs the hosted zone's id in Zone or Zone<n>"
                                   : "the Zone key holds no hosted zone id");
  }
  const ApiRequest request =
      Signed(host, "GET", "/hostedzone/" + *zone_id + "/rrset",
             {{"name", FullName(host.host_name)}, {"type", std::string(TypeName(type))},
              {"maxitems", "1"}},
             "");
  const ApiReply reply = transport_(request);
  if (!IsSuccessStatus(reply.status)) return Failure(reply, request);
  const Route53Listing listing = ReadRoute53Listing(reply.body, host.host_name, type);
  // A success status with a body that is no listing is a failure too; otherwise it would pass for
  // a missing record and lead to a change.
  if (!listing.ok) return Failure(reply, request);
  // Set before the found test, because creating a missing record needs the zone id as well.
  record.zone_id = *zone_id;
  if (!listing.found) return {};
  // An UPSERT here would replace the alias with a fixed address.
  if (listing.alias || listing.values.empty()) {
    return ConfigurationResult("the " + std::string(TypeName(type)) + " record of " +
                               host.host_name + " is an alias; it is not changed");
  }
  // An UPSERT replaces the whole record set, so writing one address would drop the other values.
  if (listing.values.size() > 1) {
    return SeveralRecordsResult(listing.values.size(), type, host.host_name);
  }
  record.found = true;
  record.address = listing.values.front();
  record.ttl = listing.ttl;
  return {};
}

ApiRequest Route53Adapter::ChangeRequest(const ApiHost& host, RecordType type,
                                         const ApiRecord& record, std::string_view address) {
  // A record found with TTL 60 keeps 60; a missing one, or one with TTL 0, gets 300.
  const int64_t ttl = record.found && record.ttl > 0 ? record.ttl : kNewRecordTtl;
  return Signed(host, "POST", "/hostedzone/" + record.zone_id + "/rrset", {},
                Route53ChangeBody(host.host_name, type, ttl, address));
}

// Needs a record filled by Read, whose zone_id forms the path. Success takes both a success status
// and the expected response element; either one alone goes to Failure.
ApiResult Route53Adapter::Change(const ApiHost& host, RecordType type, const ApiRecord& record,
                                 std::string_view address) {
  const ApiRequest request = ChangeRequest(host, type, record, address);
  const ApiReply reply = transport_(request);
  if (IsSuccessStatus(reply.status) && Route53ChangeAccepted(reply.body)) {
    return ChangedResult(reply);
  }
  return Failure(reply, request);
}

}  // namespace u_tools::providers
