/*
 * Runs the API provider against scripted replies instead of a network, with DigitalOcean's answers
 * for the reads and the change. The adapters are shared across the process by name and base
 * address, so the tests that send each use a Url path of their own. Replies are used up in the
 * order of the requests, which makes the script's order part of each test.
 */
#include "u_tools/providers/api_provider.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/error.h"

namespace u_tools::providers {
namespace {

// An exchange that records each request and answers from a script.
class ScriptedExchange final : public Exchange {
 public:
  // Send takes the front without checking, so a test must queue a reply for each request it
  // provokes.
  std::deque<ProviderReply> replies;
  std::vector<ProviderRequest> requests;

  ProviderReply Send(const ProviderRequest& request) override {
    requests.push_back(request);
    ProviderReply reply = replies.front();
    replies.pop_front();
    return reply;
  }
};

ProviderReply Json(int status, std::string body) { return {status, "", std::move(body), {}}; }

// Leaves ipv4_differs and ipv6_differs alone; a test that needs them sets them after the read, as
// a caller does.
HostFacts DualStackHost() {
  HostFacts host;
  host.host_name = "www.example.org";
  host.password = "token";
  host.zone = "example.org";
  host.ipv4 = "203.0.113.7";
  host.ipv6 = "2001:db8::7";
  return host;
}

TEST(ApiProvider, OnlyItsUrlMayBeMoved) {
  // Covers two rules at once: the key matches in lower case, and both trailing slashes are
  // dropped.
  EXPECT_EQ(MakeApiProvider("digitalocean", {{"url", "http://127.0.0.1:1/v2//"}})->Identity(),
            "api digitalocean http://127.0.0.1:1/v2");
  EXPECT_EQ(MakeApiProvider("route53", {})->Identity(),
            "api route53 https://route53.amazonaws.com/2013-04-01");
  try {
    MakeApiProvider("cloudflare", {{"Method", "POST"}});
    FAIL() << "no error";
  } catch (const platform::Error& error) {
    EXPECT_EQ(error.kind(), kProfileErrorKind);
    EXPECT_EQ(error.message(),
              "the key Method does not apply to the API provider cloudflare (only Url does)");
  }
}

TEST(ApiProvider, ReadsEachFamilyAndChangesOnlyWhatDiffers) {
  auto provider = MakeApiProvider("digitalocean", {{"Url", "http://127.0.0.1:9/seam-test"}});
  EXPECT_TRUE(provider->ReadsRecord());
  EXPECT_FALSE(provider->UsesBasicAuth());
  HostFacts host = DualStackHost();
  EXPECT_TRUE(provider->DescribeRequests(host).empty());  // nothing read yet

  ScriptedExchange exchange;
  // The A record is read first, so its reply comes first.
  exchange.replies = {
      Json(200, R"({"domain_records":[{"id":1,"data":"198.51.100.1"}]})"),
      // Another spelling of the public IPv6 address.
      Json(200, R"({"domain_records":[{"id":2,"data":"2001:DB8:0::7"}]})"),
  };
  std::optional<HeldAddresses> held = provider->FindRecord(host, exchange);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->ipv4, "198.51.100.1");
  EXPECT_EQ(held->ipv6, "2001:db8::7");
  EXPECT_FALSE(held->refusal || held->problem);
  EXPECT_FALSE(exchange.requests[0].basic_auth);
  EXPECT_EQ(exchange.requests[0].secrets, std::vector<std::string>{"token"});

  host.ipv4_differs = true;
  host.ipv6_differs = false;
  const std::vector<RequestDisplay> shown = provider->DescribeRequests(host);
  ASSERT_EQ(shown.size(), 1u);
  // The 1 at the end is the id from the first scripted reply, so the request was built from the
  // record kept by FindRecord.
  EXPECT_EQ(shown[0].method + " " + shown[0].url,
            "PUT http://127.0.0.1:9/seam-test/domains/example.org/records/1");

  // The reply must repeat the host's IPv4 address, or the change does not count as confirmed.
  exchange.replies = {Json(200, R"({"domain_record":{"id":1,"data":"203.0.113.7"}})")};
  const std::vector<ProviderAnswer> answers = provider->Update(host, exchange);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, UpdateStatus::kGood);
  // Two reads and one change; describing the requests sent none.
  EXPECT_EQ(exchange.requests.size(), 3u);
}

TEST(ApiProvider, ARefusedReadOrAnUnusableHostSettlesTheHost) {
  ScriptedExchange exchange;
  exchange.replies = {Json(401, R"({"id":"unauthorized","message":"Unable to authenticate you"})")};
  HostFacts host = DualStackHost();
  auto provider = MakeApiProvider("digitalocean", {{"Url", "http://127.0.0.1:9/refused"}});
  std::optional<HeldAddresses> held = provider->FindRecord(host, exchange);
  ASSERT_TRUE(held && held->refusal);
  EXPECT_EQ(held->refusal->status, UpdateStatus::kBadAuth);
  EXPECT_EQ(exchange.requests.size(), 1u);  // the AAAA record is not asked for
  // The failed read left read_ false, so Update returns before it sends.
  EXPECT_TRUE(provider->Update(host, exchange).empty());

  host.zone = "";
  held = MakeApiProvider("route53", {})->FindRecord(host, exchange);
  ASSERT_TRUE(held && held->problem);
  EXPECT_EQ(*held->problem, "route53 needs the hosted zone's id in Zone or Zone<n>");
  // Still 1: the missing zone is reported before any request goes out.
  EXPECT_EQ(exchange.requests.size(), 1u);
}

}  // namespace
}  // namespace u_tools::providers
