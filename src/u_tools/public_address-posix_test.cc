#include "u_tools/public_address.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/net/net_address.h"
#include "support/fake_name_lookup.h"
#include "support/scripted_server.h"

namespace u_tools {
namespace {

using test_support::ScriptedReply;
using test_support::ScriptedServer;

TEST(FetchUrlTextTest, ReturnsTheWholeBodyAsText) {
  struct {
    const char* name;
    std::string reply;
    std::string text;
  } cases[] = {
      {"bare address", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7", "203.0.113.7"},
      {"line end kept", "HTTP/1.1 200 OK\r\n\r\n203.0.113.7\r\n", "203.0.113.7\r\n"},
      {"Windows-1252 octets", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\xE4\x80 \n",
       "\xC3\xA4\xE2\x82\xAC \n"},
      {"empty", "HTTP/1.1 204 No Content\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{ScriptedReply{c.reply, true}}});
    EXPECT_EQ(FetchUrlText(server.Url("/ip")), c.text);
  }
}

TEST(FetchUrlTextTest, PassesStatusErrorsOn) {
  ScriptedServer server({{ScriptedReply{"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", true}}});
  try {
    FetchUrlText(server.Url("/ip"));
    ADD_FAILURE() << "no error";
  } catch (const platform::Error& error) {
    EXPECT_EQ(error.kind(), platform::kind::kHttpProtocol);
    EXPECT_EQ(error.message(), "HTTP/1.1 302 Found");
  }
}

TEST(FetchUrlTextOverIPv6Test, ConnectsToTheHostsIPv6AddressOnly) {
  test_support::ScriptedServerOptions options;
  options.bind_address = "::1";
  const ScriptedReply reply{"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n2001:db8::7\n", true};
  ScriptedServer server({{reply}, {reply}}, options);
  if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback address (::1) here";
  test_support::FakeNameLookup names(
      {{"v6.test", {platform::IpAddress::V4(127, 0, 0, 1), *platform::ParseIPv6("::1")}}});
  EXPECT_EQ(FetchUrlText("http://v6.test:" + std::to_string(server.port()) + "/ip",
                         platform::AddressFamily::kIPv6),
            "2001:db8::7\n");
  EXPECT_EQ(names.families(), std::vector<platform::AddressFamily>{platform::AddressFamily::kIPv6});
  EXPECT_EQ(FetchUrlText(server.Url("/ip"), platform::AddressFamily::kIPv6),
            "2001:db8::7\n");  // a literal needs no lookup
  EXPECT_EQ(names.names().size(), 1u);
}

}  // namespace
}  // namespace u_tools
