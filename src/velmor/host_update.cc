#include "velmor/host_update.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/http/url.h"
#include "platform/http/url_display.h"
#include "platform/os/console.h"
#include "platform/text_encoding.h"
#include "u_tools/public_address.h"

namespace velmor {

namespace {

using u_tools::UpdateStatus;

constexpr int kHttpUnauthorized = 401;

// Replaces the first occurrence of `placeholder`, found without regard to the
// case of ASCII letters, by the percent-encoded `value`.
std::string ReplaceFirst(std::string_view text, std::string_view placeholder,
                         std::string_view value) {
  const std::string lowered_text = platform::AsciiLower(text);
  const std::string lowered_placeholder = platform::AsciiLower(placeholder);
  const size_t found = lowered_text.find(lowered_placeholder);
  if (found == std::string::npos) return std::string(text);
  std::string out(text.substr(0, found));
  out += platform::PercentEncode(value, platform::PercentEncodeKeep::kUnreserved);
  out += text.substr(found + placeholder.size());
  return out;
}

// The request URL of host entry `index`. An IPv6-only run fills "%IP%" with
// its one address as well.
std::string RequestUrlOf(const RunState& run, size_t index) {
  return FillUrlTemplate(run.hosts.update_urls[index], run.hosts.host_names[index],
                         run.ManagesIPv4() ? run.public_address : run.host_ipv6_address,
                         run.host_ipv6_address);
}

// The values that RequestUrlOf fills in, which the dry run and the trace show.
std::vector<std::string> ShownValuesOf(const RunState& run, size_t index) {
  return {run.hosts.host_names[index], run.public_address, run.host_ipv6_address};
}

}  // namespace

std::string FillUrlTemplate(std::string_view url_template, std::string_view host_name,
                            std::string_view public_address,
                            std::string_view public_ipv6_address) {
  const std::string with_host = ReplaceFirst(url_template, "%HOST%", host_name);
  const std::string with_ip = ReplaceFirst(with_host, "%IP%", public_address);
  if (public_ipv6_address.empty()) return with_ip;
  return ReplaceFirst(with_ip, "%IP6%", public_ipv6_address);
}

UpdateStatus StatusOfAnswer(std::string_view answer, int http_status) {
  // The provider's server refused the login, whatever page it sends with that:
  // a server's own 401 page may hold an "!" or a status word by chance.
  if (http_status == kHttpUnauthorized) return UpdateStatus::kBadAuth;
  return u_tools::ClassifyUpdateResponse(answer);
}

int32_t ExitCodeFor(UpdateStatus status) {
  switch (status) {
    case UpdateStatus::kUnrecognised:
    case UpdateStatus::kGood:
      return 0;
    case UpdateStatus::kNoChange:
      return 1;
    case UpdateStatus::kBadAuth:
      return 11;
    case UpdateStatus::kNotDonator:
      return 12;
    case UpdateStatus::kNotFqdn:
      return 13;
    case UpdateStatus::kNoHost:
      return 14;
    case UpdateStatus::kNumHost:
      return 15;
    case UpdateStatus::kAbuse:
      return 16;
    case UpdateStatus::kBadAgent:
      return 17;
    case UpdateStatus::kDnsError:
      return 18;
    case UpdateStatus::kServerError:
      return 19;
  }
  return 0;
}

void ReportMissingIPv6Placeholder(const RunState& run, size_t index) {
  if (!run.ManagesIPv4() || !run.ManagesIPv6()) return;
  if (platform::AsciiLower(run.hosts.update_urls[index]).find("%ip6%") != std::string::npos) {
    return;
  }
  ReportDiagnostic("Host" + std::to_string(index) + " (" + run.hosts.host_names[index] +
                   "): the update URL holds no %IP6%, so the AAAA record is never updated "
                   "and the host is sent on every run");
}

bool ChooseHostIPv6Address(RunState& run, size_t index) {
  const IPv6SuffixKey& suffix = run.hosts.ipv6_suffixes[index];
  if (suffix.key.empty()) {
    run.host_ipv6_address = run.public_ipv6_address;
    return true;
  }
  std::optional<std::string> address =
      u_tools::AddressWithSuffix(run.public_ipv6_address, suffix.text);
  if (!address) {
    ReportDiagnostic(suffix.key + " is no IPv6 address; Host" + std::to_string(index) + " (" +
                     run.hosts.host_names[index] + ") is not updated");
    run.RecordOutcome(kExitSettingsIncomplete);
    return false;
  }
  run.host_ipv6_address = *address;
  return true;
}

void ReportComparedAddresses(const RunState& run) {
  if (run.ManagesIPv4()) {
    ReportLine(run, "LocalIP: \"" + run.public_address + "\" - HostIP: \"" +
                        run.host_dns_address + "\"");
  }
  if (run.ManagesIPv6()) {
    ReportLine(run, "LocalIPv6: \"" + run.host_ipv6_address + "\" - HostIPv6: \"" +
                        run.host_dns_ipv6_address + "\"");
  }
}

UpdateStatus UpdateHost(RunState& run, size_t index) {
  ReportComparedAddresses(run);

  run.response.SetPosition(0);
  run.response.SetSize(0);
  const std::string request_url = RequestUrlOf(run, index);

  run.update_client->SetCredentials(run.hosts.user_names[index], run.hosts.passwords[index]);
  run.update_client->SetShownValues(ShownValuesOf(run, index));
  const int http_status = run.update_client->Get(
      request_url, run.response,
      {platform::limits::kProviderAnswerMaxBodyBytes, "provider's answer"});

  run.response.SetPosition(0);
  std::string answer = platform::DecodeUtf8Lossy(run.response.ReadOctets(run.response.size()));
  std::erase(answer, '\n');

  const UpdateStatus status = StatusOfAnswer(answer, http_status);
  // A refusal or a provider's error is a warning wherever lines are sorted.
  ReportLine(run, "Host" + std::to_string(index) + ": " + answer,
             ExitCodeFor(status) > kExitNothingToDo ? platform::LinePriority::kWarning
                                                    : platform::LinePriority::kInfo);
  run.RecordOutcome(ExitCodeFor(status));
  return status;
}

void ShowUpdateRequest(RunState& run, size_t index) {
  ReportComparedAddresses(run);
  // The error that the update client would raise for such a URL, before it sends.
  const platform::Url url = platform::ParseUrlOrRaise(RequestUrlOf(run, index));
  // The console only: a request URL never goes into the log.
  platform::WriteConsoleLine("would send: GET " + platform::UrlForDisplay(url, ShownValuesOf(run, index)) +
                             " (Authorization: Basic, user \"" + run.hosts.user_names[index] +
                             "\")");
  // A run would log the provider's answer line in place of this one.
  if (run.settings.log_updates) ++run.log_lines_held;
  run.RecordOutcome(ExitCodeFor(UpdateStatus::kGood));
}

}  // namespace velmor
