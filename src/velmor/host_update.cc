#include "velmor/host_update.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/http/url.h"
#include "platform/http/url_display.h"
#include "platform/ini/profile_file.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/text_encoding.h"
#include "u_tools/providers/retry_after.h"
#include "u_tools/public_address.h"

namespace velmor {

namespace {

using u_tools::UpdateStatus;
namespace providers = u_tools::providers;

// The first characters of a provider's answer, each control character as
// "?": an escape sequence in an answer never reaches a terminal.
std::string ShownAnswer(std::string_view answer, size_t max_characters) {
  std::string out(platform::TruncateToCharacters(answer, max_characters));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

constexpr int kHttpUnauthorized = 401;
constexpr size_t kProviderAnswerShownCharacters = 200;
constexpr size_t kExcerptCharacters = 64;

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

// The values a provider's request URL shows as they are: the host's name, its
// zone and name in it, the addresses and the record types.
std::vector<std::string> ProviderShownValues(const RunState& run, size_t index) {
  const providers::HostFacts facts = HostFactsOf(run, index);
  const std::string zone = facts.zone.empty() ? providers::DefaultZone(facts.host_name) : facts.zone;
  std::vector<std::string> shown = {facts.host_name, zone,
                                    providers::NameInZone(facts.host_name, zone), "A", "AAAA"};
  for (const std::string& address : {facts.ip, facts.ipv4, facts.ipv6}) {
    if (!address.empty()) shown.push_back(address);
  }
  return shown;
}

const providers::Provider* ProviderOf(const RunState& run, size_t index) {
  if (index >= run.host_providers.size()) return nullptr;
  return run.host_providers[index].provider.get();
}

std::string HostLabel(const RunState& run, size_t index) {
  return "Host" + std::to_string(index) + " (" + run.hosts.host_names[index] + ")";
}

// A request the provider cannot build: standard error says why, nothing is sent.
HostUpdateResult RefuseRequest(RunState& run, size_t index, const platform::Error& error) {
  ReportDiagnostic(HostLabel(run, index) + " is not updated: " + error.message());
  run.RecordOutcome(kExitSettingsIncomplete);
  HostUpdateResult outcome;
  outcome.sent = false;
  return outcome;
}

// A refusal, a provider's error or an answer not understood is a warning
// wherever lines are sorted by priority (the journal).
platform::LinePriority AnswerPriority(int32_t exit_code) {
  return exit_code > kExitNothingToDo ? platform::LinePriority::kWarning
                                      : platform::LinePriority::kInfo;
}

int32_t ProviderExitCodeFor(UpdateStatus status) {
  return status == UpdateStatus::kUnrecognised ? kExitAnswerNotUnderstood : ExitCodeFor(status);
}

// The status that stands for all of a host's answers: the last one, except
// that a "good" for one family wins over a "nochg" for the other.
UpdateStatus CombinedStatus(const std::vector<providers::ProviderAnswer>& answers) {
  UpdateStatus combined = answers.empty() ? UpdateStatus::kUnrecognised : answers.back().status;
  for (const providers::ProviderAnswer& answer : answers) {
    if (combined == UpdateStatus::kNoChange && answer.status == UpdateStatus::kGood) {
      combined = UpdateStatus::kGood;
    }
  }
  return combined;
}

HostUpdateResult UpdateWithProvider(RunState& run, size_t index,
                               providers::Provider& provider) {
  ReportComparedAddresses(run);
  if (provider.UsesBasicAuth()) {
    run.update_client->SetCredentials(run.hosts.user_names[index], run.hosts.passwords[index]);
  }
  HostExchange exchange(run, index);
  std::vector<providers::ProviderAnswer> answers;
  try {
    answers = provider.Update(HostFactsOf(run, index), exchange);
  } catch (const platform::Error& error) {
    if (error.kind() != providers::kProfileErrorKind) throw;
    return RefuseRequest(run, index, error);
  }
  return ReportProviderAnswers(run, index, answers);
}

HostUpdateResult ShowProviderRequests(RunState& run, size_t index,
                                 const providers::Provider& provider) {
  ReportComparedAddresses(run);
  std::vector<providers::RequestDisplay> requests;
  try {
    requests = provider.DescribeRequests(HostFactsOf(run, index));
  } catch (const platform::Error& error) {
    if (error.kind() != providers::kProfileErrorKind) throw;
    return RefuseRequest(run, index, error);
  }
  for (const providers::RequestDisplay& request : requests) {
    const platform::Url url = platform::ParseUrlOrRaise(request.url);
    std::string line = "would send: " + request.method + " " +
                       platform::UrlForDisplay(url, ProviderShownValues(run, index));
    if (!request.body.empty()) line += " with body " + request.body;
    if (provider.UsesBasicAuth()) {
      line += " (Authorization: Basic, user \"" + run.hosts.user_names[index] + "\")";
    }
    platform::WriteConsoleLine(line);
  }
  // A run would log one answer line per request in place of these.
  if (run.settings.log_updates) run.log_lines_held += requests.size();
  run.RecordOutcome(ExitCodeFor(UpdateStatus::kGood));
  return {};
}

}  // namespace

HostUpdateResult ReportProviderAnswers(RunState& run, size_t index,
                                  const std::vector<providers::ProviderAnswer>& answers) {
  HostUpdateResult outcome;
  outcome.status = CombinedStatus(answers);
  for (const providers::ProviderAnswer& answer : answers) {
    ReportLine(run, "Host" + std::to_string(index) + ": " +
                        ShownAnswer(answer.text, kProviderAnswerShownCharacters) +
                        " (read as " + std::string(AnswerWord(answer.status)) + ")",
               AnswerPriority(ProviderExitCodeFor(answer.status)));
    if (!answer.hint.empty()) ReportDiagnostic(HostLabel(run, index) + ": " + answer.hint);
    run.last_answer = answer.text;
    if (answer.status == UpdateStatus::kServerError || answer.status == UpdateStatus::kDnsError) {
      outcome.back_off_seconds = BackOffAfter(answer.retry_after, platform::NowUtcSeconds());
    }
  }
  run.RecordOutcome(ProviderExitCodeFor(outcome.status));
  return outcome;
}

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

bool UrlSendsIPv6(const RunState& run, size_t index) {
  if (!run.ManagesIPv6()) return false;
  if (ProviderOf(run, index) != nullptr) return true;  // its requests come from the provider
  // An IPv6-only run fills "%IP%" with the IPv6 address as well.
  if (!run.ManagesIPv4()) return true;
  return platform::AsciiLower(run.hosts.update_urls[index]).find("%ip6%") != std::string::npos;
}

void ReportMissingIPv6Placeholder(const RunState& run, size_t index) {
  if (!run.ManagesIPv4() || !run.ManagesIPv6() || UrlSendsIPv6(run, index)) return;
  ReportDiagnostic("Host" + std::to_string(index) + " (" + run.hosts.host_names[index] +
                   "): the update URL holds no %IP6%, so the AAAA record is never updated");
}

bool ChooseHostIPv6Address(RunState& run, size_t index) {
  const IPv6SuffixKey& suffix = run.hosts.ipv6_suffixes[index];
  if (suffix.key.empty()) {
    run.host_ipv6_address = run.public_ipv6_address;
    return true;
  }
  const std::string host =
      "Host" + std::to_string(index) + " (" + run.hosts.host_names[index] + ")";
  const int32_t prefix_length = run.settings.ipv6_prefix_length;
  if (prefix_length == 0) {
    ReportDiagnostic("IPv6PrefixLength=" + run.settings.ipv6_prefix_length_text +
                     " is not a prefix length of 48 to 64; " + host + " is not updated");
    run.RecordOutcome(kExitSettingsIncomplete);
    return false;
  }
  const u_tools::SuffixedAddress address =
      u_tools::AddressWithSuffix(run.public_ipv6_address, suffix.text, prefix_length);
  switch (address.problem) {
    case u_tools::SuffixProblem::kNone:
      run.host_ipv6_address = address.address;
      return true;
    case u_tools::SuffixProblem::kNoAddress:
      ReportDiagnostic(suffix.key + " is no IPv6 address; " + host + " is not updated");
      break;
    case u_tools::SuffixProblem::kBitsInPrefix:
      ReportDiagnostic(suffix.key + "=" + suffix.text + " has bits set inside the /" +
                       std::to_string(prefix_length) + " prefix (IPv6PrefixLength); " + host +
                       " is not updated");
      break;
  }
  run.RecordOutcome(kExitSettingsIncomplete);
  return false;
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

providers::ProviderReply HostExchange::Send(const providers::ProviderRequest& request) {
  platform::HttpRequest http;
  http.method = request.method;
  http.url = request.url;
  http.headers = request.headers;
  http.body = request.body;
  http.basic_auth = request.basic_auth;
  http.secrets = request.secrets;
  http.body_for_trace = request.body_for_display;
  run_.update_client->SetShownValues(ProviderShownValues(run_, index_));
  run_.response.SetPosition(0);
  run_.response.SetSize(0);
  const platform::HttpReply reply = run_.update_client->Send(
      http, run_.response, {platform::limits::kProviderAnswerMaxBodyBytes, "provider's answer"});
  run_.response.SetPosition(0);
  const auto octets = run_.response.ReadOctets(run_.response.size());
  providers::ProviderReply out;
  out.status_code = reply.status_code;
  out.status_line = reply.status_line;
  out.body.assign(octets.begin(), octets.end());
  out.retry_after = reply.retry_after;
  return out;
}

providers::HostFacts HostFactsOf(const RunState& run, size_t index) {
  providers::HostFacts facts;
  facts.host_name = run.hosts.host_names[index];
  facts.user_name = run.hosts.user_names[index];
  facts.password = run.hosts.passwords[index];
  facts.zone = run.hosts.zones[index];
  facts.ip = run.ManagesIPv4() ? run.public_address : run.host_ipv6_address;
  if (run.ManagesIPv4()) facts.ipv4 = run.public_address;
  if (run.ManagesIPv6()) facts.ipv6 = run.host_ipv6_address;
  facts.ipv4_differs = run.settings.force || run.host_dns_address != run.public_address;
  facts.ipv6_differs = run.settings.force || run.host_dns_ipv6_address != run.host_ipv6_address;
  return facts;
}

int64_t BackOffAfter(const std::optional<std::string>& retry_after, int64_t now) {
  if (!retry_after) return kBackOffSeconds;
  const std::optional<int64_t> seconds = providers::RetryAfterSeconds(*retry_after, now);
  if (!seconds) return kBackOffSeconds;
  return std::clamp(*seconds, kRetryAfterMinSeconds, kRetryAfterMaxSeconds);
}

std::string AnswerExcerpt(std::string_view answer) {
  return ShownAnswer(answer, kExcerptCharacters);
}

HostUpdateResult UpdateHost(RunState& run, size_t index) {
  if (index < run.host_providers.size() && run.host_providers[index].provider) {
    return UpdateWithProvider(run, index, *run.host_providers[index].provider);
  }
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

  HostUpdateResult outcome;
  outcome.status = StatusOfAnswer(answer, http_status);
  ReportLine(run, "Host" + std::to_string(index) + ": " + answer, AnswerPriority(ExitCodeFor(outcome.status)));
  run.last_answer = answer;
  if (outcome.status == UpdateStatus::kUnrecognised) {
    ReportDiagnostic(HostLabel(run, index) + ": the provider's answer holds no answer word (\"" +
                     AnswerExcerpt(answer) + "\"); it counts as \"good\"");
  }
  run.RecordOutcome(ExitCodeFor(outcome.status));
  return outcome;
}

HostUpdateResult ShowUpdateRequest(RunState& run, size_t index) {
  if (index < run.host_providers.size() && run.host_providers[index].provider) {
    return ShowProviderRequests(run, index, *run.host_providers[index].provider);
  }
  ReportComparedAddresses(run);
  // The error that the update client would raise for such a URL, before it sends.
  const platform::Url url = platform::ParseUrlOrRaise(RequestUrlOf(run, index));
  // The console only: a request URL never goes into the log.
  platform::WriteConsoleLine("would send: GET " +
                             platform::UrlForDisplay(url, ShownValuesOf(run, index)) +
                             " (Authorization: Basic, user \"" + run.hosts.user_names[index] +
                             "\")");
  // A run would log the provider's answer line in place of this one.
  if (run.settings.log_updates) ++run.log_lines_held;
  run.RecordOutcome(ExitCodeFor(UpdateStatus::kGood));
  return {};
}

}  // namespace velmor
