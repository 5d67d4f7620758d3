/*
 * Runs tables of inputs through template filling and through the splitting of a host name into
 * zone and name. The filling tests share one set of values in which the IPv6 address is left
 * empty, so the same set covers both filled and missing addresses. Each loop passes its input to
 * the failure message, which tells which row of a table broke.
 */
#include "u_tools/providers/request_template.h"

#include <gtest/gtest.h>

#include "u_tools/providers/provider.h"

namespace u_tools::providers {
namespace {

// ip6 is never set: %IP6% must then fill as nothing, and the left-out parameter rows depend on it.
TemplateValues Values() {
  TemplateValues values;
  values.host = "home.example.org";
  values.ip = "203.0.113.7";
  values.ip4 = "203.0.113.7";
  values.user = "ann";
  // Holds a quote, a backslash, an ampersand, a blank and a control character, so that URL, JSON
  // and form escaping each give a different text.
  values.pass = "p\"a\\ss& w\x01";
  values.zone = "example.org";
  values.name = "home";
  values.type = "A";
  values.addr = "203.0.113.7";
  return values;
}

// The last row holds near misses: a doubled percent sign, an unknown name and a placeholder
// without its closing sign all stay as they are, without an error.
TEST(RequestTemplateTest, EachPlaceEscapesItsWay) {
  const struct {
    std::string_view text;
    Escaping escaping;
    bool masked;
    std::string expected;
  } cases[] = {
      {"%PASS%|%pass%", Escaping::kUrl, false, "p%22a%5Css%26%20w%01|p%22a%5Css%26%20w%01"},
      {"\"%PASS%\"", Escaping::kJson, false, "\"p\\\"a\\\\ss& w\\u0001\""},
      {"p=%PASS%", Escaping::kForm, false, "p=p%22a%5Css%26+w%01"},
      {"X: %Pass%", Escaping::kNone, false, "X: p\"a\\ss& w\x01"},
      {"%USER%:%PASS%@%HOST%", Escaping::kJson, true, "***:***@home.example.org"},
      {"%NAME%.%ZONE% %TYPE% %ADDR% %IP4%%IP6%|%IP%", Escaping::kUrl, false,
       "home.example.org A 203.0.113.7 203.0.113.7|203.0.113.7"},
      {"100%% %HOSTS% %IP", Escaping::kUrl, false, "100%% %HOSTS% %IP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FillTemplate(c.text, Values(), c.escaping, c.masked), c.expected) << c.text;
  }
}

// Only a query value that is the placeholder alone is dropped. "v6=x%IP6%" keeps its "x", an empty
// value in the path leaves "//", and the "?" stays even when no parameter is left.
TEST(RequestTemplateTest, EmptyAddressParametersAreLeftOut) {
  const struct {
    std::string_view url;
    std::string expected;
  } cases[] = {
      {"https://a/u?h=%HOST%&v6=%IP6%&v=1", "https://a/u?h=home.example.org&v=1"},
      {"https://a/u?v6=%IP6%", "https://a/u?"},
      {"https://a/u?v6=x%IP6%&w=%ip6%", "https://a/u?v6=x"},
      {"https://a/%IP6%/u", "https://a//u"},
      {"https://a/u?flag&v4=%IP4%", "https://a/u?flag&v4=203.0.113.7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillProfileUrl(c.url, Values()), c.expected) << c.url;
}

// "@" stands for the zone's own name. "xexample.org" shows that a zone must match at a dot, not
// just as the end of the text.
TEST(RequestTemplateTest, ZoneAndNameOfAHost) {
  const struct {
    std::string_view host;
    std::string_view zone;  // "" the default
    std::string expected_zone;
    std::string expected_name;
  } cases[] = {
      {"home.example.org", "", "example.org", "home"},
      {"a.b.example.org", "", "example.org", "a.b"},
      {"example.org", "", "example.org", "@"},
      {"localhost", "", "localhost", "@"},
      {"a.b.example.co.uk", "example.co.uk", "example.co.uk", "a.b"},
      {"A.Example.CO.UK", "example.co.uk", "example.co.uk", "A"},
      {"other.net", "example.org", "example.org", "other.net"},
      {"xexample.org", "example.org", "example.org", "xexample.org"},
  };
  for (const auto& c : cases) {
    // Without a zone the last two labels are taken, which is why "example.co.uk" has to be given
    // explicitly.
    const std::string zone = c.zone.empty() ? DefaultZone(c.host) : std::string(c.zone);
    EXPECT_EQ(zone, c.expected_zone) << c.host;
    EXPECT_EQ(NameInZone(c.host, zone), c.expected_name) << c.host;
  }
}

}  // namespace
}  // namespace u_tools::providers
