#include "platform/signing/aws_sigv4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// The published Signature Version 4 test suite: its example key, its moment
// and its host, the same for every case.
const SigV4Key kSuiteKey{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "us-east-1",
                         "service"};
constexpr char kSuiteDate[] = "20150830T123600Z";
const std::string kHost = "host:example.amazonaws.com\n";
const std::string kDate = "x-amz-date:20150830T123600Z\n";
const std::string kPlain = kHost + kDate;
constexpr char kEmptyPayloadHash[] =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct SuiteCase {
  const char* name;
  const char* method;
  std::string path;
  std::vector<SigV4Field> query;
  std::vector<SigV4Field> extra_headers;  // besides Host and X-Amz-Date
  std::string payload;
  // What the suite expects: the canonical request's path, query and header
  // lines, the hash in the string to sign, and the signature.
  std::string canonical_path;
  std::string canonical_query;
  std::string canonical_headers;
  std::string signed_headers;
  const char* payload_hash;
  const char* request_hash;
  const char* signature;
};

TEST(SignV4, PublishedTestSuite) {
  const std::string unreserved = "-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const SuiteCase cases[] = {
      {"get-vanilla", "GET", "/", {}, {}, "", "/", "", kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "bb579772317eb040ac9ed261061d46c1f17a8133879d6129b6e1c25292927e63",
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"get-vanilla-query-order-key-case", "GET", "/", {{"Param2", "value2"}, {"Param1", "value1"}},
       {}, "", "/", "Param1=value1&Param2=value2", kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "816cd5b414d056048ba4f7c5386d6e0533120fb1fcfa93762cf0fc39e2cf19e0",
       "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
      {"get-vanilla-query-order-key", "GET", "/", {{"Param1", "value2"}, {"Param1", "Value1"}}, {},
       "", "/", "Param1=Value1&Param1=value2", kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "704b4cef673542d84cdff252633f065e8daeba5f168b77116f8b1bcaf3d38f89",
       "eedbc4e291e521cf13422ffca22be7d2eb8146eecf653089df300a15b2382bd1"},
      {"get-vanilla-query-order-value", "GET", "/", {{"Param1", "value2"}, {"Param1", "value1"}},
       {}, "", "/", "Param1=value1&Param1=value2", kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "c968629d70850097a2d8781c9bf7edcb988b04cac14cca9be4acc3595f884606",
       "5772eed61e12b33fae39ee5e7012498b51d56abc0abb7c60486157bd471c4694"},
      {"get-vanilla-query-unreserved", "GET", "/", {{unreserved, unreserved}}, {}, "", "/",
       unreserved + "=" + unreserved, kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "c30d4703d9f799439be92736156d47ccfb2d879ddf56f5befa6d1d6aab979177",
       "9c3e54bfcdf0b19771a7f523ee5669cdf59bc7cc0884027167c21bb143a40197"},
      {"get-vanilla-utf8-query", "GET", "/", {{"\xE1\x88\xB4", "bar"}}, {}, "", "/",
       "%E1%88%B4=bar", kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "eb30c5bed55734080471a834cc727ae56beb50e5f39d1bff6d0d38cb192a7073",
       "2cdec8eed098649ff3a119c94853b13c643bcf08f8b0a1d91e12c9027818dd04"},
      {"get-utf8", "GET", "/\xE1\x88\xB4", {}, {}, "", "/%E1%88%B4", "", kPlain, "host;x-amz-date",
       kEmptyPayloadHash, "2a0a97d02205e45ce2e994789806b19270cfbbb0921b278ccf58f5249ac42102",
       "8318018e0b0f223aa2bbf98705b62bb787dc9c0e678f255a891fd03141be5d85"},
      {"get-header-value-trim", "GET", "/", {},
       {{"My-Header1", " value1"}, {"My-Header2", " \"a   b   c\""}}, "", "/", "",
       kHost + "my-header1:value1\nmy-header2:\"a b c\"\n" + kDate, "host;my-header1;my-header2;x-amz-date",
       kEmptyPayloadHash, "a726db9b0df21c14f559d0a978e563112acb1b9e05476f0a6a1c7d68f28605c7",
       "acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736"},
      {"get-header-key-duplicate", "GET", "/", {},
       {{"My-Header1", "value2"}, {"My-Header1", "value2"}, {"My-Header1", "value1"}}, "", "/", "",
       kHost + "my-header1:value2,value2,value1\n" + kDate, "host;my-header1;x-amz-date", kEmptyPayloadHash,
       "dc7f04a3abfde8d472b0ab1a418b741b7c67174dad1551b4117b15527fbe966c",
       "c9d5ea9f3f72853aea855b47ea873832890dbdd183b4468f858259531a5138ea"},
      {"post-vanilla", "POST", "/", {}, {}, "", "/", "", kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "553f88c9e4d10fc9e109e2aeb65f030801b70c2f6468faca261d401ae622fc87",
       "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b"},
      {"post-vanilla-query", "POST", "/", {{"Param1", "value1"}}, {}, "", "/", "Param1=value1", kPlain,
       "host;x-amz-date", kEmptyPayloadHash,
       "9d659678c1756bb3113e2ce898845a0a79dbbc57b740555917687f1b3340fbbd",
       "28038455d6de14eafc1f9222cf5aa6f1a96197d7deb8263271d420d138af7f11"},
      {"post-header-key-sort", "POST", "/", {}, {{"My-Header1", "value1"}}, "", "/", "",
       kHost + "my-header1:value1\n" + kDate, "host;my-header1;x-amz-date", kEmptyPayloadHash,
       "9368318c2967cf6de74404b30c65a91e8f6253e0a8659d6d5319f1a812f87d65",
       "c5410059b04c1ee005303aed430f6e6645f61f4dc9e1461ec8f8916fdf18852c"},
      {"post-header-value-case", "POST", "/", {}, {{"My-Header1", "VALUE1"}}, "", "/", "",
       kHost + "my-header1:VALUE1\n" + kDate, "host;my-header1;x-amz-date", kEmptyPayloadHash,
       "d51ced243e649e3de6ef63afbbdcbca03131a21a7103a1583706a64618606a93",
       "cdbc9802e29d2942e5e10b5bccfdd67c5f22c7c4e8ae67b53629efa58b974b7d"},
      {"post-x-www-form-urlencoded", "POST", "/", {},
       {{"Content-Type", "application/x-www-form-urlencoded"}}, "Param1=value1", "/", "",
       "content-type:application/x-www-form-urlencoded\n" + kPlain, "content-type;host;x-amz-date",
       "9095672bbd1f56dfc5b65f3e153adc8731a4a654192329106275f4c7b24d0b6e",
       "42a5e5bb34198acb3e84da4f085bb7927f2bc277ca766e6d19c73c2154021281",
       "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"},
      {"normalize-path/get-slashes", "GET", "//example//", {}, {}, "", "/example/", "", kPlain,
       "host;x-amz-date", kEmptyPayloadHash,
       "cb96b4ac96d501f7c5c15bc6d67b3035061cfced4af6585ad927f7e6c985c015",
       "9a624bd73a37c9a373b5312afbebe7a714a789de108f0bdfe846570885f57e84"},
      {"normalize-path/get-space", "GET", "/example space/", {}, {}, "", "/example%20space/", "",
       kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "63ee75631ed7234ae61b5f736dfc7754cdccfedbff4b5128a915706ee9390d86",
       "652487583200325589f1fba4c7e578f72c47cb61beeca81406b39ddec1366741"},
      {"normalize-path/get-relative-relative", "GET", "/example1/example2/../..", {}, {}, "", "/",
       "", kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "bb579772317eb040ac9ed261061d46c1f17a8133879d6129b6e1c25292927e63",
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"normalize-path/get-slash-pointless-dot", "GET", "/./example", {}, {}, "", "/example", "",
       kPlain, "host;x-amz-date", kEmptyPayloadHash,
       "214d50c111a8edc4819da6a636336472c916b5240f51e9a51b5c3305180cf702",
       "ef75d96142cf21edca26f06005da7988e4f8dc83a165a80865db7089db637ec5"},
  };
  for (const SuiteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SigV4Request request;
    request.method = c.method;
    request.path = c.path;
    request.query = c.query;
    request.headers = c.extra_headers;
    request.headers.push_back({"Host", "example.amazonaws.com"});
    request.headers.push_back({"X-Amz-Date", kSuiteDate});
    request.payload = c.payload;

    const SigV4Signature signature = SignV4(request, kSuiteKey, kSuiteDate);
    EXPECT_EQ(signature.canonical_request, std::string(c.method) + "\n" + c.canonical_path +
                                               "\n" + c.canonical_query + "\n" +
                                               c.canonical_headers + "\n" + c.signed_headers +
                                               "\n" + c.payload_hash);
    EXPECT_EQ(signature.string_to_sign,
              std::string("AWS4-HMAC-SHA256\n20150830T123600Z\n"
                          "20150830/us-east-1/service/aws4_request\n") +
                  c.request_hash);
    EXPECT_EQ(signature.signature, c.signature);
    EXPECT_EQ(signature.authorization,
              "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
              "SignedHeaders=" + c.signed_headers + ", Signature=" + c.signature);
  }
}

TEST(SignV4, PathAndQueryAsSent) {
  // What the request line carries: the Route 53 read of one record, whose
  // name ends in a dot, and a name that needs encoding.
  EXPECT_EQ(SigV4Path("/2013-04-01/hostedzone/Z1PA6795UKMFR9/rrset"),
            "/2013-04-01/hostedzone/Z1PA6795UKMFR9/rrset");
  EXPECT_EQ(SigV4Query({{"type", "A"}, {"name", "www.example.com."}, {"maxitems", "1"}}),
            "maxitems=1&name=www.example.com.&type=A");
  EXPECT_EQ(SigV4Query({{"name", "a b+c/d=e&f"}}), "name=a%20b%2Bc%2Fd%3De%26f");
  EXPECT_EQ(SigV4Query({}), "");
  EXPECT_EQ(SigV4Path(""), "/");
}

TEST(AmzDate, UtcMoments) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "19700101T000000Z"},
      {1440938160, "20150830T123600Z"},   // the test suite's moment
      {951782400, "20000229T000000Z"},    // a leap day
      {1798761599, "20261231T235959Z"},   // the last second of a year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AmzDate(c.seconds), c.text);
  }
}

}  // namespace
}  // namespace platform
