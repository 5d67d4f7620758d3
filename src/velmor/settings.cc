// Loading of the run's settings and hosts from the INI file. The file completes
// itself: every key looked for and not found is written at once with its
// default, in the order below, so a first run leaves a full template.
#include "velmor/settings.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/ini/ini_file.h"
#include "platform/text_encoding.h"

namespace velmor {

namespace {

using platform::IniFile;

constexpr char kDyndnsSection[] = "Dyndns";
constexpr char kHostsSection[] = "Hosts";
constexpr char kNetworkSection[] = "Network";
constexpr char kMiscSection[] = "Misc";

constexpr std::string_view kHostKeyPrefix = "Host";

// The number n of a key named "Host" + n (the literal in any letter case, n in
// decimal without leading zeros), or -1 for any other name.
int64_t HostNumberOf(std::string_view key_name) {
  if (key_name.size() <= kHostKeyPrefix.size() ||
      !platform::EqualsIgnoringAsciiCase(key_name.substr(0, kHostKeyPrefix.size()),
                                         kHostKeyPrefix)) {
    return -1;
  }
  std::string_view digits = key_name.substr(kHostKeyPrefix.size());
  if (digits.size() > 10 || (digits.size() > 1 && digits.front() == '0')) return -1;
  int64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The host numbers from 0 to count - 1 whose "Host" key exists, ascending.
// These are the numbers that testing each number in turn would find, taken
// from the keys the file holds, so that a huge count costs no more than the
// file's size.
std::vector<int32_t> PresentHostNumbers(const IniFile& ini, int32_t count) {
  std::vector<int32_t> numbers;
  for (const std::string& name : ini.KeyNames(kHostsSection)) {
    int64_t number = HostNumberOf(name);
    if (number >= 0 && number < count) numbers.push_back(static_cast<int32_t>(number));
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// The host scan for one number: an entry when "Host" + number is present, its
// other fields from the numbered keys when present, else from the host name,
// the global password and the global update URL.
void LoadHost(const IniFile& ini, int32_t number, const UpdateSettings& settings,
              HostEntries& hosts) {
  std::string suffix = std::to_string(number);
  std::string host_key = "Host" + suffix;
  if (!ini.ValueExists(kHostsSection, host_key)) return;
  std::string host = ini.ReadString(kHostsSection, host_key, "");
  std::string user_key = "User" + suffix;
  std::string user = ini.ValueExists(kHostsSection, user_key)
                         ? ini.ReadString(kHostsSection, user_key, host)
                         : host;
  std::string pass_key = "Pass" + suffix;
  std::string password = ini.ValueExists(kHostsSection, pass_key)
                             ? ini.ReadString(kHostsSection, pass_key, settings.global_password)
                             : settings.global_password;
  std::string url_key = "Url" + suffix;
  std::string url = ini.ValueExists(kHostsSection, url_key)
                        ? ini.ReadString(kHostsSection, url_key, settings.update_url)
                        : settings.update_url;
  // Read when present, never written: the address of another device in the
  // public IPv6 prefix.
  IPv6SuffixKey ipv6_suffix;
  std::string ipv6_suffix_key = "IPv6Suffix" + suffix;
  if (ini.ValueExists(kHostsSection, ipv6_suffix_key)) {
    ipv6_suffix.text = ini.ReadString(kHostsSection, ipv6_suffix_key, "");
    ipv6_suffix.key = std::move(ipv6_suffix_key);
  }
  const std::string provider_key = "Provider" + suffix;
  const bool own_provider = ini.ValueExists(kHostsSection, provider_key);
  std::string provider =
      own_provider ? ini.ReadString(kHostsSection, provider_key, "") : settings.provider;
  const std::string zone_key = "Zone" + suffix;
  std::string zone = ini.ValueExists(kHostsSection, zone_key)
                         ? ini.ReadString(kHostsSection, zone_key, "")
                         : settings.zone;
  hosts.Append(std::move(host), std::move(user), std::move(password), std::move(url),
               std::move(ipv6_suffix), std::move(provider), std::move(zone),
               own_provider ? "[Hosts] " + provider_key : std::string("[Dyndns] Provider"));
}

// The user's "[Provider:NAME]" section of every provider a host names.
void LoadProviderSections(const IniFile& ini, const HostEntries& hosts,
                          UpdateSettings& settings) {
  settings.provider_sections.clear();
  for (const std::string& provider : hosts.providers) {
    if (provider.empty()) continue;
    const std::string name = platform::AsciiLower(provider);
    if (!settings.ProviderSection(name).empty()) continue;
    const std::string section = "Provider:" + provider;
    u_tools::providers::ProfileKeys keys;
    for (const std::string& key : ini.KeyNames(section)) {
      keys.push_back({key, ini.ReadString(section, key, "")});
    }
    if (!keys.empty()) settings.provider_sections.emplace_back(name, std::move(keys));
  }
}

// The file being loaded; every write notes its key first (see LoadSettings),
// and in a dry run hands on the write it held back.
struct LoadingFile {
  IniFile ini;
  std::string* written_key;
  bool read_only = false;
  std::vector<platform::RecordedWrite>* dry_run_writes = nullptr;

  void Write(std::string_view section, std::string_view key, std::string_view value) {
    if (read_only) return;
    if (written_key != nullptr) *written_key = key;
    ini.WriteString(section, key, value);
    if (dry_run_writes != nullptr) dry_run_writes->push_back(ini.recorded_writes().back());
  }
};

// Present: `field` := the key's value. Absent: `default_value` is written and
// the field keeps what it holds.
void LoadTextKey(LoadingFile& file, std::string_view section, std::string_view key,
                 std::string_view default_value, std::string& field) {
  if (file.ini.ValueExists(section, key)) {
    field = file.ini.ReadString(section, key, default_value);
  } else {
    file.Write(section, key, default_value);
  }
}

void LoadFlagKey(LoadingFile& file, std::string_view section, std::string_view key,
                 bool& field) {
  if (file.ini.ValueExists(section, key)) {
    field = file.ini.ReadBool(section, key, false);
  } else {
    file.Write(section, key, "0");
  }
}

void LoadHosts(LoadingFile& file, const UpdateSettings& settings, HostEntries& hosts) {
  const IniFile& ini = file.ini;
  if (!ini.ValueExists(kHostsSection, "Count")) {
    // A file without a host list gets one to fill in; its hosts load next run.
    // A host name the user has already put under "Host0" is kept.
    file.Write(kHostsSection, "Count", "0");
    if (!ini.ValueExists(kHostsSection, "Host0")) {
      file.Write(kHostsSection, "Host0", kPlaceholderHostName);
    }
    return;
  }
  int32_t count = ini.ReadInteger(kHostsSection, "Count", 0);
  if (count <= 0) return;
  for (int32_t number : PresentHostNumbers(ini, count)) LoadHost(ini, number, settings, hosts);
}

// "IPv6PrefixLength" (never written): decimal 48 to 64, else 0 with its text.
void LoadPrefixLength(const IniFile& ini, UpdateSettings& settings) {
  settings.ipv6_prefix_length_text = ini.ReadString(kNetworkSection, "IPv6PrefixLength", "");
  const std::string& text = settings.ipv6_prefix_length_text;
  settings.ipv6_prefix_length = 64;
  if (text.empty()) return;
  const bool decimal =
      text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos;
  const int32_t value = decimal ? std::stoi(text) : 0;
  settings.ipv6_prefix_length = value >= 48 && value <= 64 ? value : 0;
}

void Load(LoadingFile& file, UpdateSettings& settings, HostEntries& hosts) {
  hosts = HostEntries{};
  LoadTextKey(file, kDyndnsSection, "UpdateUrl", kDefaultUpdateUrl, settings.update_url);
  settings.global_password.clear();
  LoadTextKey(file, kHostsSection, "Passwd", "", settings.global_password);
  // The providers' keys, read when present and never written.
  settings.provider = file.ini.ReadString(kDyndnsSection, "Provider", "");
  settings.zone = file.ini.ReadString(kDyndnsSection, "Zone", "");
  LoadHosts(file, settings, hosts);
  LoadProviderSections(file.ini, hosts, settings);
  LoadTextKey(file, kNetworkSection, "MyIPUrl", "", settings.public_address_url);
  LoadTextKey(file, kNetworkSection, "DNSServer", "", settings.dns_server);
  // The IPv6 extension's key is read when present and never written, so a
  // file without it stays byte for byte as it is.
  settings.public_ipv6_url = file.ini.ReadString(kNetworkSection, "MyIPv6Url", "");
  // Read like MyIPv6Url, never written; below 1 counts as 1.
  settings.address_agreement =
      std::max<int32_t>(1, file.ini.ReadInteger(kNetworkSection, "MyIPAgree", 1));
  settings.ipv4_interface = file.ini.ReadString(kNetworkSection, "MyIPInterface", "");
  settings.ipv6_interface = file.ini.ReadString(kNetworkSection, "MyIPv6Interface", "");
  LoadPrefixLength(file.ini, settings);
  settings.allow_private_address = file.ini.ReadBool(kNetworkSection, "AllowPrivateAddress", false);
  settings.user_agent = file.ini.ReadString(kNetworkSection, "UserAgent", "");
  settings.dns_authoritative = file.ini.ReadBool(kNetworkSection, "DNSAuthoritative", false);
  settings.dns_server_name = file.ini.ReadString(kNetworkSection, "DNSServerName", "");
  settings.log_updates = false;
  LoadFlagKey(file, kMiscSection, "LogUpdates", settings.log_updates);
  LoadFlagKey(file, kMiscSection, kForceKey, settings.force);
  // One-shot: cleared in the file as soon as it was read set, so the next run
  // is unforced even when this one fails later.
  if (settings.force) file.Write(kMiscSection, kForceKey, "0");
  // The state file's keys, never written either.
  settings.keep_state = file.ini.ReadBool(kMiscSection, "State", true);
  settings.refresh_days = std::max(0, file.ini.ReadInteger(kMiscSection, "RefreshDays", 0));
  // Never written; a value outside 1 to kMaxRunSeconds counts as the nearer end.
  settings.run_seconds = std::clamp<int32_t>(
      file.ini.ReadInteger(kMiscSection, "RunSeconds", kDefaultRunSeconds), 1, kMaxRunSeconds);
  settings.events = events::ReadEventSettings(file.ini);
}

}  // namespace

void LoadSettings(const platform::FileLocation& location, UpdateSettings& settings,
                  HostEntries& hosts, std::string* written_key,
                  std::vector<platform::RecordedWrite>* dry_run_writes) {
  const IniFile::Mode mode =
      dry_run_writes != nullptr ? IniFile::Mode::kRecordOnly : IniFile::Mode::kWrite;
  LoadingFile file{IniFile(location, mode), written_key, false, dry_run_writes};
  Load(file, settings, hosts);
}

void ReadSettings(const platform::FileLocation& location, UpdateSettings& settings,
                  HostEntries& hosts) {
  LoadingFile file{IniFile(location), nullptr, true};
  Load(file, settings, hosts);
}

const u_tools::providers::ProfileKeys& UpdateSettings::ProviderSection(
    std::string_view name) const {
  static const u_tools::providers::ProfileKeys kNone;
  for (const auto& [section_name, keys] : provider_sections) {
    if (platform::EqualsIgnoringAsciiCase(section_name, name)) return keys;
  }
  return kNone;
}

std::optional<std::string> UserAgentProblem(std::string_view user_agent) {
  if (user_agent.size() > kUserAgentMaxLength) {
    return "it is longer than " + std::to_string(kUserAgentMaxLength) + " characters";
  }
  for (char c : user_agent) {
    if (c < 0x20 || c > 0x7e) return std::string("it holds a character other than printable ASCII");
  }
  return std::nullopt;
}

}  // namespace velmor
