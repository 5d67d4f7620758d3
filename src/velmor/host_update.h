/// The update request for one host at the provider.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "u_tools/providers/provider.h"
#include "u_tools/update_status.h"
#include "velmor/run_update.h"
#include "velmor/state_rules.h"

namespace velmor {

/// The least and the most a Retry-After header may set a back-off to.
inline constexpr int64_t kRetryAfterMinSeconds = kBackOffSeconds;
inline constexpr int64_t kRetryAfterMaxSeconds = 24 * 60 * 60;

/// What the update of one host came to.
struct HostUpdateResult {
  bool sent = true;  // false: the request could not be built, nothing was sent
  u_tools::UpdateStatus status = u_tools::UpdateStatus::kGood;
  int64_t back_off_seconds = kBackOffSeconds;  // of a provider error
};

/// Reports the compared addresses, sends the update of host entry `index`
/// through the run's update client, reports the provider's answer and
/// records its exit code in the run. Without a provider (dyndns2) that is the
/// authenticated GET of the update URL, its answer read by the dyndns2 words;
/// an answer without any gives a line on standard error and counts as
/// "good". With a provider, its requests, each answer's line cut at 200
/// characters and followed by " (read as WORD)"; an answer that its rules do
/// not read gives exit code 10, a request that cannot be built a line on
/// standard error and 9. Never reports the request URL or credentials.
HostUpdateResult UpdateHost(RunState& run, size_t index);

/// The lines of a provider's answers to host entry `index`: "Host<i>: ", the
/// answer cut at 200 characters and " (read as WORD)", each answer's hint on
/// standard error; records the exit code of their combined status (10 for an
/// answer its rules do not read) and returns that status with the back-off
/// that a provider error asks for.
HostUpdateResult ReportProviderAnswers(RunState& run, size_t index,
                                  const std::vector<u_tools::providers::ProviderAnswer>& answers);

/// The comparison lines of the host being handled: "LocalIP: ... - HostIP:
/// ..." for IPv4 and the like for IPv6, for the families the run manages.
void ReportComparedAddresses(const RunState& run);

/// The dry run's stand-in for UpdateHost: reports the compared addresses as
/// UpdateHost does, then writes "would send: GET " and the request URL
/// (platform::UrlForDisplay: every literal part that could be a secret
/// masked, the host name and the addresses shown) with the
/// user name on the console only, never the password, and records the exit
/// code of a "good" answer. Sends nothing; raises the client's error for a
/// URL that the client could not fetch. A host with a provider shows each of
/// its requests: "would send: METHOD URL", " with body BODY" where it has
/// one, secrets as "***".
HostUpdateResult ShowUpdateRequest(RunState& run, size_t index);

/// The run's update client as a provider's way to its servers: one kept
/// connection per provider host, every final status delivered.
class HostExchange final : public u_tools::providers::Exchange {
 public:
  HostExchange(RunState& run, size_t index) : run_(run), index_(index) {}
  u_tools::providers::ProviderReply Send(
      const u_tools::providers::ProviderRequest& request) override;

 private:
  RunState& run_;
  size_t index_;
};

/// What the provider of host entry `index` is told of it.
u_tools::providers::HostFacts HostFactsOf(const RunState& run, size_t index);

/// The back-off after a provider error whose answer had `retry_after` (or
/// none), at `now`: the time it asks for, from kRetryAfterMinSeconds to
/// kRetryAfterMaxSeconds; kBackOffSeconds without one or for one that cannot
/// be read.
int64_t BackOffAfter(const std::optional<std::string>& retry_after, int64_t now);

/// The first 64 characters of an answer for a line on standard error, each
/// control character as "?".
std::string AnswerExcerpt(std::string_view answer);

/// Whether an update of host entry `index` sends an IPv6 address: IPv6 is
/// managed and either the run is IPv6-only ("%IP%" holds it) or the update
/// URL holds "%IP6%" (letters in any case).
bool UrlSendsIPv6(const RunState& run, size_t index);

/// In a dual-stack run, a line on standard error for host entry `index` when
/// its update URL holds no "%IP6%": such a host's AAAA record is never
/// updated. Given when the host is sent (or shown as sent).
void ReportMissingIPv6Placeholder(const RunState& run, size_t index);

/// Sets the run's host_ipv6_address for host entry `index`: the public IPv6
/// address, or, with an "IPv6Suffix" key, the public prefix (its first
/// IPv6PrefixLength bits, 64 unless set) with the suffix's remaining bits. A
/// suffix that is no IPv6 address or that has bits set inside the prefix,
/// and an IPv6PrefixLength outside 48 to 64, give a line on standard error
/// naming the key, record exit code 9 and return false: the host is then not
/// handled.
bool ChooseHostIPv6Address(RunState& run, size_t index);

/// The request URL: the first "%HOST%" of `url_template` (letters in any case)
/// replaced by `host_name`, then the first "%IP%" of that result by
/// `public_address`, both values percent-encoded (every octet but ASCII
/// letters, digits, "-", ".", "_" and "~"). Later occurrences stay unchanged.
/// Then, unless `public_ipv6_address` is empty (IPv6 not managed), the first
/// "%IP6%" of that result in the same way.
std::string FillUrlTemplate(std::string_view url_template, std::string_view host_name,
                            std::string_view public_address,
                            std::string_view public_ipv6_address = {});

/// The status of an answer, knowing the HTTP status it was delivered with: a
/// refused login (401) is kBadAuth whatever its page holds.
u_tools::UpdateStatus StatusOfAnswer(std::string_view answer, int http_status);

/// The process exit code for a status: 0 good or unrecognised (as dyndns2 has it), 1 nochg,
/// 11 to 19 for the refusals in the order of the status values.
int32_t ExitCodeFor(u_tools::UpdateStatus status);

}  // namespace velmor
