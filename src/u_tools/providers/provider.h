/// A provider as the host update sees it: asked to update one host, it sends
/// what it needs through the run's exchange and says how it read each answer.
/// A profile (profile.h) is one kind; an API that needs more than one request
/// (a lookup, a signature) is another, one file per API in this folder,
/// made by MakeProvider.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "u_tools/providers/profile.h"
#include "u_tools/update_status.h"

namespace u_tools::providers {

/// What the host update knows of the host being sent.
struct HostFacts {
  std::string host_name;
  std::string user_name;
  std::string password;
  std::string zone;  // as configured ("Zone"/"Zone<n>"), or "" for the default
  std::string ip;    // what %IP% holds: the IPv4 address, in an IPv6-only run the IPv6 one
  std::string ipv4;  // the addresses to send; "" for a family the run does not manage
  std::string ipv6;
  bool ipv4_differs = true;  // the DNS record differs from ipv4 (or the run is forced)
  bool ipv6_differs = true;
};

/// The zone of `host_name` when none is configured: its last two labels (the
/// whole name when it has no more).
std::string DefaultZone(std::string_view host_name);

/// `host_name` without the labels of `zone` ("@" for the zone itself).
std::string NameInZone(std::string_view host_name, std::string_view zone);

/// One request, ready to send, with the forms of it that may be shown.
struct ProviderRequest {
  std::string method;
  std::string url;
  std::vector<std::string> headers;  // "Name: value", free of control characters
  std::string body;
  bool basic_auth = true;  // the host's user name and password as Basic credentials
  std::string url_for_display;   // secrets as "***"
  std::string body_for_display;  // secrets as "***"
  /// The secrets as they stand in the request's lines and body (each of its
  /// escaped forms), for a trace to mask.
  std::vector<std::string> secrets;
};

/// The answer to one request.
struct ProviderReply {
  int status_code = 0;
  std::string status_line;
  std::string body;
  std::optional<std::string> retry_after;
};

/// The run's way to the provider: one kept connection per provider host.
class Exchange {
 public:
  virtual ~Exchange() = default;
  /// Sends `request`; every final status is delivered. Transport failures
  /// raise platform::Error.
  virtual ProviderReply Send(const ProviderRequest& request) = 0;
};

/// How one answer was read.
struct ProviderAnswer {
  std::string text;  // the answer as shown: the body, line feeds removed
  UpdateStatus status = UpdateStatus::kUnrecognised;  // kUnrecognised: no rule matched
  int http_status = 0;
  std::string status_line;
  std::optional<std::string> retry_after;  // the answer's Retry-After value
  std::string hint;  // a line for standard error, or ""
};

/// The addresses a provider's record holds, where the provider can tell.
struct HeldAddresses {
  std::optional<std::string> ipv4;  // "" when the provider holds no such record
  std::optional<std::string> ipv6;
  /// The read was refused or not understood: how its answer was read. The
  /// host is then not sent.
  std::optional<ProviderAnswer> refusal;
  /// The host cannot be handled as configured (exit code 9): why, for a line
  /// on standard error. Nothing more is sent for it.
  std::optional<std::string> problem;
};

/// A request as it may be shown: secrets as "***".
struct RequestDisplay {
  std::string method;
  std::string url;
  std::string body;  // "" for none
};

class Provider {
 public:
  virtual ~Provider() = default;

  /// What Update would send, for a dry run; raises as Update does for a
  /// request that cannot be built.
  virtual std::vector<RequestDisplay> DescribeRequests(const HostFacts& host) const = 0;

  /// Whether the host's user name and password go as Basic credentials.
  virtual bool UsesBasicAuth() const = 0;

  /// The record the provider holds for the host, where it can tell without
  /// changing anything; nothing: unknown (the host update then goes by DNS).
  virtual std::optional<HeldAddresses> FindRecord(const HostFacts& host, Exchange& exchange);

  /// True when FindRecord reads the record from the provider: such a host
  /// needs no DNS server, and a host that a hold or a back-off keeps back
  /// is not read either.
  virtual bool ReadsRecord() const { return false; }

  /// Sends the update and reads every answer, in the order sent. A request
  /// that cannot be built (a control character bound for a header) raises
  /// platform::Error (kProfileErrorKind) before anything is sent. An answer
  /// outside 200 to 299 that no rule reads raises the status line as
  /// EIdHTTPProtocolException.
  virtual std::vector<ProviderAnswer> Update(const HostFacts& host, Exchange& exchange) = 0;

  /// A text that stands for everything that decides the requests (the
  /// profile's keys), so a change of it counts as new settings.
  virtual std::string Identity() const = 0;
};

/// The provider named `name` (a built-in profile or API, or a user's
/// profile), with the keys of the user's "[Provider:NAME]" section
/// (`user_keys`, possibly empty) in place of the built-in ones. Nothing when
/// the name is neither built in nor has user keys. A profile that cannot be
/// used raises platform::Error (kProfileErrorKind).
std::unique_ptr<Provider> MakeProvider(std::string_view name, const ProfileKeys& user_keys);

/// The provider of today's update URL and its words.
inline constexpr char kDyndns2[] = "dyndns2";

/// True for "", and "dyndns2" in any case: the host goes as without a
/// provider key.
bool IsDyndns2(std::string_view name);

}  // namespace u_tools::providers
