/// The run's settings and configured hosts, loaded from the INI file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/ini_file.h"
#include "platform/os/files.h"
#include "u_tools/providers/profile.h"
#include "velmor/events/event_settings.h"

namespace velmor {

/// The update URL used when the file names none. https, because every request
/// carries the user's password.
inline constexpr char kDefaultUpdateUrl[] =
    "https://dynupdate.no-ip.com/nic/update?"
    "system=dyndns&hostname=%HOST%&wildcard=OFF&backmx=NO&offline=NO";

/// The host name written as "Host0" into a new file, for the user to replace.
inline constexpr char kPlaceholderHostName[] = "myhost.example.com";

/// The one-shot force flag's key, which loading resets in the file.
inline constexpr char kForceKey[] = "Force";

/// The time a run may take from its start, below the 3 minutes after which
/// the systemd unit stops it, so that the run itself ends first and keeps
/// what it has learnt. "RunSeconds" changes it, within 1 and kMaxRunSeconds.
inline constexpr int32_t kDefaultRunSeconds = 150;
inline constexpr int32_t kMaxRunSeconds = 24 * 3600;

struct UpdateSettings {
  std::string update_url = kDefaultUpdateUrl;
  std::string global_password;
  std::string public_address_url;
  std::string dns_server;
  std::string public_ipv6_url;  // "MyIPv6Url"; empty: the run manages IPv4 alone
  bool log_updates = false;
  bool force = false;
  // Keys that are read when present and never written:
  bool keep_state = true;   // "State"; off: no velmor.state is read or written
  int32_t refresh_days = 0; // "RefreshDays"; 0: no refresh of current hosts
  std::string user_agent;   // "UserAgent"; empty: the HTTP client's own
  int32_t address_agreement = 1;  // "MyIPAgree": services that must answer alike
  std::string ipv4_interface;  // "MyIPInterface": stands in for MyIPUrl when set
  std::string ipv6_interface;  // "MyIPv6Interface": stands in for MyIPv6Url when set
  int32_t run_seconds = kDefaultRunSeconds;  // "RunSeconds": the whole run's time
  // "IPv6PrefixLength": the public prefix that an IPv6Suffix keeps, 48 to 64;
  // 0 when the key holds anything else (each host with a suffix is then a
  // configuration error), its text in ipv6_prefix_length_text.
  int32_t ipv6_prefix_length = 64;
  std::string ipv6_prefix_length_text;
  // "AllowPrivateAddress": MyIPInterface may take a private or special-use
  // IPv4 address.
  bool allow_private_address = false;
  bool dns_authoritative = false;  // "DNSAuthoritative": ask the zones' own servers
  std::string dns_server_name;     // "DNSServerName": certificate name of a tls:// DNSServer
  std::string provider;  // [Dyndns] "Provider": every host's provider ("" as "dyndns2")
  std::string zone;      // [Dyndns] "Zone": every host's DNS zone ("" its last two labels)
  /// The user's "[Provider:NAME]" sections that the hosts name, by name as
  /// the host names it (lower-cased); only those with keys.
  std::vector<std::pair<std::string, u_tools::providers::ProfileKeys>> provider_sections;

  /// The keys of the user's section for `name` (any case), or none.
  const u_tools::providers::ProfileKeys& ProviderSection(std::string_view name) const;
  events::EventSettings events;  // the "[Events]" keys
};

/// The longest "UserAgent" value that is sent.
inline constexpr size_t kUserAgentMaxLength = 200;

/// Why `user_agent` cannot be sent as a User-Agent header (it must be
/// printable ASCII, at most kUserAgentMaxLength characters), or nothing.
std::optional<std::string> UserAgentProblem(std::string_view user_agent);

/// A host's "IPv6Suffix" key (never written): its name as in the file's
/// numbering and its value; both empty when the host has none.
struct IPv6SuffixKey {
  std::string key;
  std::string text;
};

/// The configured hosts, one entry per position; the lists have equal
/// length and entry i is item i of each.
struct HostEntries {
  std::vector<std::string> host_names;
  std::vector<std::string> user_names;
  std::vector<std::string> passwords;
  std::vector<std::string> update_urls;
  std::vector<IPv6SuffixKey> ipv6_suffixes;
  // Read when present, never written: "Provider<n>" (else [Dyndns] Provider)
  // and "Zone<n>" (else [Dyndns] Zone).
  std::vector<std::string> providers;
  std::vector<std::string> provider_keys;  // the key a provider came from, for messages
  std::vector<std::string> zones;
  // Set by the run for a host with a provider other than dyndns2: what
  // decides its requests (the profile), in place of the update URL in the
  // host's fingerprint.
  std::vector<std::string> request_identities;

  size_t size() const { return host_names.size(); }
  void Append(std::string host, std::string user, std::string password, std::string url,
              IPv6SuffixKey ipv6_suffix = {}, std::string provider = {}, std::string zone = {},
              std::string provider_key = {}) {
    host_names.push_back(std::move(host));
    user_names.push_back(std::move(user));
    passwords.push_back(std::move(password));
    update_urls.push_back(std::move(url));
    ipv6_suffixes.push_back(std::move(ipv6_suffix));
    providers.push_back(std::move(provider));
    provider_keys.push_back(std::move(provider_key));
    zones.push_back(std::move(zone));
    request_identities.emplace_back();
  }

  /// What the fingerprint of host `index` takes for its request: its
  /// provider's identity when it has one, else its update URL.
  const std::string& RequestIdentity(size_t index) const {
    return request_identities[index].empty() ? update_urls[index] : request_identities[index];
  }
};

/// Reads the INI file at `file` (a path, or a name in an open directory) into `settings` and `hosts`, writing every
/// absent key with its default and resetting a set "Force" flag. A write that
/// fails raises; what was loaded before it stays. Each write first puts its
/// key name into `written_key` (when given), so after a failure it names the
/// key that could not be written.
///
/// With `dry_run_writes` (a dry run) nothing is written: each write is checked
/// and held back (see platform::IniFile's recording mode) and appended to
/// `dry_run_writes`; the settings and hosts are those that the same run with
/// writes would load, and a write that would fail raises as it would.
void LoadSettings(const platform::FileLocation& file, UpdateSettings& settings, HostEntries& hosts,
                  std::string* written_key = nullptr,
                  std::vector<platform::RecordedWrite>* dry_run_writes = nullptr);

/// LoadSettings without any write: absent keys keep their defaults and a set
/// "Force" stays in the file. For a look at the configuration that must
/// leave every file as it is.
void ReadSettings(const platform::FileLocation& file, UpdateSettings& settings,
                  HostEntries& hosts);

}  // namespace velmor
