// Fuzz target: the readers of the API providers' answers (JSON for Cloudflare
// and DigitalOcean, XML for Route 53) and the answer line. Input: one octet
// choosing the HTTP status, then the body. Properties: a listing that is
// found was read, a refusal for the time reads as a provider error, and the
// answer line is valid UTF-8 without line feeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/text_encoding.h"
#include "u_tools/providers/record_api.h"
#include "u_tools/providers/cloudflare.h"
#include "u_tools/providers/digitalocean.h"
#include "u_tools/providers/route53.h"

namespace {

using namespace u_tools::providers;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr int kStatuses[] = {200, 201, 400, 401, 403, 404, 429, 500};
  const ApiReply reply{kStatuses[data[0] % 8],
                       std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                       std::nullopt};

  const CloudflareList list = ReadCloudflareList(reply.body);
  FUZZ_CHECK(list.ok || list.entries.empty());
  (void)CloudflareChangeConfirmed(reply.body, "192.0.2.1");
  (void)CloudflareFailureStatus(reply);

  if (auto records = ReadDigitalOceanRecords(reply.body)) {
    for (const ApiRecord& record : *records) FUZZ_CHECK(record.found);
  }
  (void)DigitalOceanChangeConfirmed(reply.body, "192.0.2.1");
  (void)DigitalOceanFailureStatus(reply);

  for (RecordType type : {RecordType::kA, RecordType::kAAAA}) {
    const Route53Listing listing = ReadRoute53Listing(reply.body, "www.example.com", type);
    FUZZ_CHECK(listing.ok || !listing.found);
    FUZZ_CHECK(listing.found || listing.values.empty());
  }
  (void)Route53ChangeAccepted(reply.body);
  if (Route53RefusedForTime(reply)) {
    FUZZ_CHECK(Route53FailureStatus(reply) == u_tools::UpdateStatus::kServerError);
  }

  const std::string line = AnswerLineText(reply.body);
  FUZZ_CHECK(line.find('\n') == std::string::npos);
  FUZZ_CHECK(platform::DecodeUtf8Lossy(line) == line);
  return 0;
}
