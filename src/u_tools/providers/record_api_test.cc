#include "u_tools/providers/record_api.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "u_tools/providers/cloudflare.h"
#include "u_tools/providers/digitalocean.h"
#include "u_tools/providers/route53.h"

namespace u_tools::providers {
namespace {

// A transport that records each request and answers from a script.
struct ScriptedApi {
  std::deque<ApiReply> replies;
  std::vector<ApiRequest> requests;

  ApiTransport Transport() {
    return [this](const ApiRequest& request) {
      requests.push_back(request);
      if (replies.empty()) return ApiReply{599, "no reply scripted", std::nullopt};
      ApiReply reply = replies.front();
      replies.pop_front();
      return reply;
    };
  }
};

ApiHost Host(std::string host_name, std::string zone = "") {
  return {"http://127.0.0.1:8080/base", std::move(host_name), std::move(zone), "key-id",
          "secret \"token\""};
}

std::string RequestLine(const ApiRequest& request) { return request.method + " " + request.url; }

TEST(AnswerLineText, LineFeedsRemovedInvalidUtf8Replaced) {
  EXPECT_EQ(AnswerLineText("{\"a\":\r\n1}\n"), "{\"a\":\r1}");
  EXPECT_EQ(AnswerLineText("x\xFFy"), "x\xEF\xBF\xBDy");
}

TEST(CloudflareZoneCandidates, ParentsDownToTwoLabels) {
  EXPECT_EQ(CloudflareZoneCandidates("a.b.example.co.uk"),
            (std::vector<std::string>{"b.example.co.uk", "example.co.uk", "co.uk"}));
  EXPECT_EQ(CloudflareZoneCandidates("www.example.com."),
            (std::vector<std::string>{"example.com"}));
  EXPECT_EQ(CloudflareZoneCandidates("example.com"), (std::vector<std::string>{"example.com"}));
}

TEST(Cloudflare, FailureStatuses) {
  struct Case {
    int status;
    const char* body;
    UpdateStatus expected;
  };
  const Case cases[] = {
      {429, "", UpdateStatus::kServerError},
      {503, "<html>busy</html>", UpdateStatus::kServerError},
      {403, R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}]})",
       UpdateStatus::kBadAuth},
      {400, R"({"success":false,"errors":[{"code":6003,"message":"Invalid request headers"}]})",
       UpdateStatus::kBadAuth},
      {400, R"({"success":false,"errors":[{"code":9109,"message":"Invalid access token"}]})",
       UpdateStatus::kBadAuth},
      {400, R"({"success":false,"errors":[{"code":9005,"message":"Content for A record is invalid"}]})",
       UpdateStatus::kUnrecognised},
      {404, R"({"success":false,"errors":[{"code":7003,"message":"Could not route"}]})",
       UpdateStatus::kNoHost},
      {200, "<html>a portal page</html>", UpdateStatus::kUnrecognised},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(CloudflareFailureStatus({c.status, c.body, std::nullopt}), c.expected);
  }
}

TEST(Cloudflare, WalksTheParentsOnceAndSharesTheZone) {
  ScriptedApi api;
  api.replies = {
      {200, R"({"success":true,"result":[]})", std::nullopt},
      {200, R"({"success":true,"result":[{"id":"z1","name":"example.com"}]})", std::nullopt},
      {200, R"({"success":true,"result":[{"id":"r1","type":"A","content":"192.0.2.1","ttl":120}]})",
       std::nullopt},
      {200, R"({"success":true,"result":[]})", std::nullopt},
      {200, R"({"success":true,"result":[{"id":"z2","name":"example.com"}]})", std::nullopt},
      {200, R"({"success":true,"result":[]})", std::nullopt},
  };
  CloudflareAdapter adapter(api.Transport());
  ApiRecord record;
  ASSERT_EQ(adapter.Read(Host("a.b.example.com"), RecordType::kA, record).kind,
            ApiResult::Kind::kDone);
  EXPECT_TRUE(record.found);
  EXPECT_EQ(record.address, "192.0.2.1");
  EXPECT_EQ(record.id, "r1");
  // A second host of the zone asks for its record only.
  ASSERT_EQ(adapter.Read(Host("c.b.example.com"), RecordType::kAAAA, record).kind,
            ApiResult::Kind::kDone);
  EXPECT_FALSE(record.found);
  // Another account's token may see another zone of that name.
  ApiHost other = Host("d.example.com");
  other.password = "other token";
  ASSERT_EQ(adapter.Read(other, RecordType::kA, record).kind, ApiResult::Kind::kDone);
  EXPECT_EQ(record.zone_id, "z2");
  ASSERT_EQ(api.requests.size(), 6u);
  EXPECT_EQ(RequestLine(api.requests[0]), "GET http://127.0.0.1:8080/base/zones?name=b.example.com");
  EXPECT_EQ(RequestLine(api.requests[1]), "GET http://127.0.0.1:8080/base/zones?name=example.com");
  EXPECT_EQ(RequestLine(api.requests[2]),
            "GET http://127.0.0.1:8080/base/zones/z1/dns_records?type=A&name=a.b.example.com");
  EXPECT_EQ(RequestLine(api.requests[3]),
            "GET http://127.0.0.1:8080/base/zones/z1/dns_records?type=AAAA&name=c.b.example.com");
  EXPECT_EQ(api.requests[0].headers, (std::vector<std::string>{"Authorization: Bearer secret \"token\""}));
  EXPECT_EQ(api.requests[0].secrets, (std::vector<std::string>{"secret \"token\""}));
}

TEST(Cloudflare, ReadOutcomes) {
  struct Case {
    const char* name;
    std::vector<ApiReply> replies;
    ApiResult::Kind kind;
    UpdateStatus status;
    const char* text;
  };
  const std::string zone = R"({"success":true,"result":[{"id":"z1"}]})";
  const Case cases[] = {
      {"no zone", {{200, R"({"success":true,"result":[]})", std::nullopt}},
       ApiResult::Kind::kAnswer, UpdateStatus::kNoHost,
       "no zone of this token is named example.com"},
      {"two records",
       {{200, zone, std::nullopt},
        {200, R"({"success":true,"result":[{"id":"r1"},{"id":"r2"}]})", std::nullopt}},
       ApiResult::Kind::kConfiguration, UpdateStatus::kGood,
       "2 A records found for www.example.com; only a single one can be kept"},
      {"refused token",
       {{403, R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}]})",
         std::nullopt}},
       ApiResult::Kind::kAnswer, UpdateStatus::kBadAuth,
       R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}]})"},
      {"rate limited", {{429, "slow down", "120"}}, ApiResult::Kind::kAnswer,
       UpdateStatus::kServerError, "slow down"},
      {"a page instead of JSON", {{200, zone, std::nullopt}, {200, "<html>\nhi</html>", std::nullopt}},
       ApiResult::Kind::kAnswer, UpdateStatus::kUnrecognised, "<html>hi</html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedApi api;
    api.replies.assign(c.replies.begin(), c.replies.end());
    CloudflareAdapter adapter(api.Transport());
    ApiRecord record;
    const ApiResult result = adapter.Read(Host("www.example.com"), RecordType::kA, record);
    EXPECT_EQ(result.kind, c.kind);
    if (c.kind == ApiResult::Kind::kAnswer) {
      EXPECT_EQ(result.status, c.status);
    }
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(api.replies.size(), 0u);
    if (std::string(c.name) == "rate limited") {
      EXPECT_EQ(result.retry_after, "120");
    }
  }
}

TEST(Cloudflare, ChangeRequests) {
  ScriptedApi api;
  CloudflareAdapter adapter(api.Transport());
  ApiRecord record;
  record.zone_id = "z1";
  const ApiRequest create = adapter.ChangeRequest(Host("www.example.com"), RecordType::kAAAA,
                                                  record, "2001:db8::1");
  EXPECT_EQ(RequestLine(create), "POST http://127.0.0.1:8080/base/zones/z1/dns_records");
  EXPECT_EQ(create.body,
            R"({"content":"2001:db8::1","name":"www.example.com","proxied":false,"ttl":1,"type":"AAAA"})");
  EXPECT_EQ(create.headers, (std::vector<std::string>{"Authorization: Bearer secret \"token\"",
                                                      "Content-Type: application/json"}));
  record.found = true;
  record.id = "r1";
  const ApiRequest patch =
      adapter.ChangeRequest(Host("www.example.com"), RecordType::kA, record, "192.0.2.7");
  EXPECT_EQ(RequestLine(patch), "PATCH http://127.0.0.1:8080/base/zones/z1/dns_records/r1");
  EXPECT_EQ(patch.body, R"({"content":"192.0.2.7"})");

  // Only an answer that holds the address sent is a change made.
  EXPECT_TRUE(CloudflareChangeConfirmed(R"({"success":true,"result":{"content":"192.0.2.7"}})",
                                        "192.0.2.7"));
  EXPECT_FALSE(CloudflareChangeConfirmed(R"({"success":true,"result":{"content":"192.0.2.8"}})",
                                         "192.0.2.7"));
  EXPECT_FALSE(CloudflareChangeConfirmed(R"({"success":false,"result":{"content":"192.0.2.7"}})",
                                         "192.0.2.7"));
}

TEST(DigitalOcean, ReadAndChange) {
  ScriptedApi api;
  api.replies = {
      {200, R"({"domain_records":[{"id":28448433,"type":"A","name":"www","data":"192.0.2.1","ttl":1800}],"meta":{"total":1}})",
       std::nullopt},
      {200, R"({"domain_records":[],"meta":{"total":0}})", std::nullopt},
      {200, R"({"domain_records":[{"id":1},{"id":2},{"id":3}]})", std::nullopt},
      {401, R"({"id":"unauthorized","message":"Unable to authenticate you."})", std::nullopt},
      {404, R"({"id":"not_found","message":"The resource you were accessing could not be found."})",
       std::nullopt},
  };
  DigitalOceanAdapter adapter(api.Transport());
  ApiRecord record;
  ASSERT_EQ(adapter.Read(Host("www.example.com"), RecordType::kA, record).kind,
            ApiResult::Kind::kDone);
  EXPECT_EQ(RequestLine(api.requests[0]),
            "GET http://127.0.0.1:8080/base/domains/example.com/records?type=A&name=www.example.com");
  EXPECT_EQ(record.id, "28448433");
  EXPECT_EQ(record.address, "192.0.2.1");
  const ApiRequest put = adapter.ChangeRequest(Host("www.example.com"), RecordType::kA, record, "192.0.2.9");
  EXPECT_EQ(RequestLine(put), "PUT http://127.0.0.1:8080/base/domains/example.com/records/28448433");
  EXPECT_EQ(put.body, R"({"data":"192.0.2.9","type":"A"})");

  ASSERT_EQ(adapter.Read(Host("example.org", "example.org"), RecordType::kAAAA, record).kind,
            ApiResult::Kind::kDone);
  EXPECT_FALSE(record.found);
  const ApiRequest post =
      adapter.ChangeRequest(Host("example.org", "example.org"), RecordType::kAAAA, record, "2001:db8::2");
  EXPECT_EQ(RequestLine(post), "POST http://127.0.0.1:8080/base/domains/example.org/records");
  EXPECT_EQ(post.body, R"({"data":"2001:db8::2","name":"@","type":"AAAA"})");

  ApiResult result = adapter.Read(Host("www.example.com"), RecordType::kA, record);
  EXPECT_EQ(result.kind, ApiResult::Kind::kConfiguration);
  EXPECT_EQ(result.text, "3 A records found for www.example.com; only a single one can be kept");
  EXPECT_EQ(adapter.Read(Host("www.example.com"), RecordType::kA, record).status,
            UpdateStatus::kBadAuth);
  EXPECT_EQ(adapter.Read(Host("www.example.com"), RecordType::kA, record).status,
            UpdateStatus::kNoHost);
}

TEST(Route53, ZoneIds) {
  EXPECT_EQ(Route53ZoneId("Z1PA6795UKMFR9"), "Z1PA6795UKMFR9");
  EXPECT_EQ(Route53ZoneId("/hostedzone/Z1PA6795UKMFR9"), "Z1PA6795UKMFR9");
  EXPECT_EQ(Route53ZoneId(""), std::nullopt);
  EXPECT_EQ(Route53ZoneId("Z1/../x"), std::nullopt);
  EXPECT_EQ(Route53ZoneId(std::string(33, 'Z')), std::nullopt);
}

TEST(Route53, Listings) {
  const std::string head =
      "<?xml version=\"1.0\"?>\n<ListResourceRecordSetsResponse "
      "xmlns=\"https://route53.amazonaws.com/doc/2013-04-01/\"><ResourceRecordSets>";
  const std::string tail =
      "</ResourceRecordSets><IsTruncated>true</IsTruncated><MaxItems>1</MaxItems>"
      "</ListResourceRecordSetsResponse>";
  auto set = [](const char* name, const char* type, const char* inner) {
    return std::string("<ResourceRecordSet><Name>") + name + "</Name><Type>" + type + "</Type>" +
           inner + "</ResourceRecordSet>";
  };
  const std::string one = "<TTL>60</TTL><ResourceRecords><ResourceRecord><Value>192.0.2.1</Value>"
                          "</ResourceRecord></ResourceRecords>";
  struct Case {
    const char* name;
    std::string body;
    bool ok, found, alias;
    int64_t ttl;
    size_t values;
  };
  const Case cases[] = {
      {"the record", head + set("WWW.example.com.", "A", one.c_str()) + tail, true, true, false, 60, 1},
      {"the next name", head + set("x.example.com.", "A", one.c_str()) + tail, true, false, false, 0, 0},
      {"the next type", head + set("www.example.com.", "AAAA", one.c_str()) + tail, true, false, false, 0, 0},
      {"an empty zone", head + tail, true, false, false, 0, 0},
      {"an alias",
       head + set("www.example.com.", "A", "<AliasTarget><DNSName>x.</DNSName></AliasTarget>") + tail,
       true, true, true, 0, 0},
      {"two values",
       head + set("www.example.com.", "A",
                  "<TTL>300</TTL><ResourceRecords><ResourceRecord><Value>192.0.2.1</Value>"
                  "</ResourceRecord><ResourceRecord><Value>192.0.2.2</Value></ResourceRecord>"
                  "</ResourceRecords>") + tail,
       true, true, false, 300, 2},
      {"an error answer", "<ErrorResponse><Error><Code>Throttling</Code></Error></ErrorResponse>",
       false, false, false, 0, 0},
      {"no XML", "<html>", false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Route53Listing listing = ReadRoute53Listing(c.body, "www.example.com", RecordType::kA);
    EXPECT_EQ(listing.ok, c.ok);
    EXPECT_EQ(listing.found, c.found);
    EXPECT_EQ(listing.alias, c.alias);
    EXPECT_EQ(listing.ttl, c.ttl);
    EXPECT_EQ(listing.values.size(), c.values);
  }
}

TEST(Route53, FailureStatuses) {
  auto error = [](const char* code, const char* message) {
    return std::string("<?xml version=\"1.0\"?>\n<ErrorResponse xmlns=\"https://route53.amazonaws.com/doc/2013-04-01/\">"
                       "<Error><Type>Sender</Type><Code>") +
           code + "</Code><Message>" + message + "</Message></Error><RequestId>r</RequestId></ErrorResponse>";
  };
  struct Case {
    int status;
    std::string body;
    UpdateStatus expected;
    bool for_time;
  };
  const Case cases[] = {
      {403, error("SignatureDoesNotMatch", "The request signature we calculated does not match"),
       UpdateStatus::kBadAuth, false},
      {403, error("InvalidClientTokenId", "The security token included in the request is invalid"),
       UpdateStatus::kBadAuth, false},
      {403, error("SignatureDoesNotMatch",
                  "Signature expired: 20261231T170000Z is now earlier than 20261231T175500Z"),
       UpdateStatus::kServerError, true},
      {400, error("RequestExpired", "Request has expired."), UpdateStatus::kServerError, true},
      {400, error("Throttling", "Rate exceeded"), UpdateStatus::kServerError, false},
      {400, error("PriorRequestNotComplete", "busy"), UpdateStatus::kServerError, false},
      {404, error("NoSuchHostedZone", "No hosted zone found with ID: Z1"), UpdateStatus::kNoHost,
       false},
      {400, error("InvalidChangeBatch", "bad"), UpdateStatus::kUnrecognised, false},
      {503, "<html>unavailable</html>", UpdateStatus::kServerError, false},
      {403, "<html>forbidden</html>", UpdateStatus::kBadAuth, false},
      {200, "<html>portal</html>", UpdateStatus::kUnrecognised, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiReply reply{c.status, c.body, std::nullopt};
    EXPECT_EQ(Route53FailureStatus(reply), c.expected);
    EXPECT_EQ(Route53RefusedForTime(reply), c.for_time);
  }
}

TEST(Route53, RequestsAreSignedAndNeedAZone) {
  ScriptedApi api;
  api.replies = {
      {200,
       "<ListResourceRecordSetsResponse><ResourceRecordSets><ResourceRecordSet><Name>www.example.com."
       "</Name><Type>A</Type><TTL>60</TTL><ResourceRecords><ResourceRecord><Value>192.0.2.1</Value>"
       "</ResourceRecord></ResourceRecords></ResourceRecordSet></ResourceRecordSets>"
       "</ListResourceRecordSetsResponse>",
       std::nullopt},
      {403,
       "<ErrorResponse><Error><Code>SignatureDoesNotMatch</Code><Message>Signature expired: x"
       "</Message></Error></ErrorResponse>",
       std::nullopt},
  };
  Route53Adapter adapter(api.Transport(), [] { return int64_t{1440938160}; });
  ApiRecord record;
  ApiResult result = adapter.Read(Host("www.example.com"), RecordType::kA, record);
  EXPECT_EQ(result.kind, ApiResult::Kind::kConfiguration);
  EXPECT_EQ(result.text, "route53 needs the hosted zone's id in Zone or Zone<n>");
  EXPECT_TRUE(api.requests.empty());

  ApiHost host = Host("www.example.com", "Z1PA6795UKMFR9");
  host.password = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
  host.user = "AKIDEXAMPLE";
  ASSERT_EQ(adapter.Read(host, RecordType::kA, record).kind, ApiResult::Kind::kDone);
  EXPECT_TRUE(record.found);
  EXPECT_EQ(record.ttl, 60);
  ASSERT_EQ(api.requests.size(), 1u);
  EXPECT_EQ(RequestLine(api.requests[0]),
            "GET http://127.0.0.1:8080/base/hostedzone/Z1PA6795UKMFR9/rrset"
            "?maxitems=1&name=www.example.com.&type=A");
  ASSERT_EQ(api.requests[0].headers.size(), 2u);
  EXPECT_EQ(api.requests[0].headers[0], "X-Amz-Date: 20150830T123600Z");
  EXPECT_TRUE(api.requests[0].headers[1].starts_with(
      "Authorization: AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/route53/"
      "aws4_request, SignedHeaders=host;x-amz-date, Signature="));
  ASSERT_EQ(api.requests[0].secrets.size(), 2u);
  EXPECT_NE(api.requests[0].headers[1].find(api.requests[0].secrets[1]), std::string::npos);

  result = adapter.Change(host, RecordType::kA, record, "192.0.2.5");
  EXPECT_EQ(result.kind, ApiResult::Kind::kAnswer);
  EXPECT_EQ(result.status, UpdateStatus::kServerError);
  EXPECT_TRUE(result.refused_for_time);
  EXPECT_EQ(result.request_time, "20150830T123600Z");
  const ApiRequest& change = api.requests[1];
  EXPECT_EQ(RequestLine(change), "POST http://127.0.0.1:8080/base/hostedzone/Z1PA6795UKMFR9/rrset");
  EXPECT_EQ(change.headers[2], "Content-Type: text/xml");
  EXPECT_NE(change.headers[1].find("SignedHeaders=content-type;host;x-amz-date"), std::string::npos);
  EXPECT_NE(change.body.find("<Action>UPSERT</Action><ResourceRecordSet><Name>www.example.com."
                             "</Name><Type>A</Type><TTL>60</TTL><ResourceRecords><ResourceRecord>"
                             "<Value>192.0.2.5</Value>"),
            std::string::npos);
}

}  // namespace
}  // namespace u_tools::providers
