#include "velmor/program_info.h"

#include <initializer_list>
#include <string_view>

#include "platform/os/console.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/text_encoding.h"
#include "platform/tls/tls.h"
#include "u_tools/providers/api_adapters.h"
#include "u_tools/providers/builtin_profiles.h"
#include "u_tools/providers/record_api.h"
#include "velmor/host_provider.h"
#include "velmor/run_update.h"
#include "velmor/settings.h"
#include "velmor/state_report.h"
#include "velmor/state_store.h"

namespace velmor {

namespace {

constexpr char kUsageLine[] = "Usage: velmor [OPTIONS] [CONFIGURATION-FILE]";

// Sets the flag of a known option and returns true, or returns false.
bool TakeOption(std::string_view argument, CommandLine& command_line) {
  struct Option {
    std::string_view short_name;
    std::string_view long_name;
    bool CommandLine::*flag;
  };
  static constexpr Option kOptions[] = {
      {"-n", "--dry-run", &CommandLine::dry_run},
      {"-v", "--verbose", &CommandLine::verbose},
      {"-h", "--help", &CommandLine::help},
      {"-V", "--version", &CommandLine::version},
      {"", "--status", &CommandLine::status},
      {"", "--providers", &CommandLine::list_providers},
  };
  for (const Option& option : kOptions) {
    if (argument == option.long_name ||
        (!option.short_name.empty() && argument == option.short_name)) {
      command_line.*option.flag = true;
      return true;
    }
  }
  return false;
}

namespace providers = u_tools::providers;

constexpr char kProviderOption[] = "--provider";

// The built-in providers: the profiles, then the API adapters.
std::vector<std::string> ProviderNames() {
  std::vector<std::string> names = providers::BuiltinProfileNames();
  for (const providers::ApiAdapter& adapter : providers::ApiAdapters()) {
    names.emplace_back(adapter.name);
  }
  return names;
}

bool IsProviderName(const std::string& name) {
  for (const std::string& known : ProviderNames()) {
    if (known == name) return true;
  }
  return false;
}

void WriteProviderProfile(const std::string& name) {
  const std::string section =
      providers::ProfileSectionIn(providers::BuiltinProfilesText(), name);
  if (section.empty()) {
    // An API adapter: its requests are code; its base address is the one key
    // a user's section may change.
    platform::WriteConsoleLine("[" + providers::ProfileSectionName(name) + "]");
    platform::WriteConsoleLine("Url=" + providers::DefaultApiBase(name));
    return;
  }
  size_t start = 0;
  while (start < section.size()) {
    const size_t end = section.find('\n', start);
    platform::WriteConsoleLine(section.substr(start, end - start));
    start = end + 1;
  }
}

void WriteLines(std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) platform::WriteConsoleLine(line);
}

void WriteUsage(const HomeDirectory& home) {
  WriteLines({
      kUsageLine,
      "",
      "Performs one dynamic-DNS update run: fetches the public IPv4 address, asks a",
      "DNS server for the address of every configured host and sends an update to",
      "the provider for each host whose address differs. The exit code tells the",
      "outcome.",
      "",
      "CONFIGURATION-FILE  an existing INI file to use in place of velmor.ini in the",
      "                    home directory; options come before it",
      "-n, --dry-run       do everything up to the update requests and send none;",
      "                    write no file, say what would be written and sent",
      "-v, --verbose       trace connections, TLS, HTTP and DNS on standard error",
      "                    (passwords, Authorization and cookie values shown as ***)",
      "--status            show what velmor.state records for each host, and exit",
      "--forget HOST       remove what velmor.state records for HOST (ends its",
      "                    hold or back-off), and exit",
      "--providers         list the built-in providers, one a line",
      "--provider NAME     show the built-in profile NAME as a [Provider:NAME]",
      "                    section to copy into velmor.ini",
      "-h, --help          show this text",
      "-V, --version       show the version and the OpenSSL that https uses",
      "Give each option on its own (-n -v, not -nv).",
      "",
      "Home directory: " + home.path + " (" + DescribeOrigin(home.origin) + ")",
      "It holds velmor.ini (created with defaults on the first run), log.txt and",
      "velmor.state.",
      "",
      "Keys of host n, in [Hosts] (n from 0 to Count-1; velmor writes none of them):",
      "  Host<n>                    the host name",
      "  User<n>                    the user name at the provider (default: the host",
      "                             name)",
      "  Pass<n>                    the password (default: [Hosts] Passwd)",
      "  Url<n>                     the update URL template (default: [Dyndns]",
      "                             UpdateUrl)",
      "",
      "Keys that velmor reads when present and never writes:",
      "  [Network] MyIPv6Url        web address, reached over IPv6, that answers",
      "                             the public IPv6 address; keeps AAAA records",
      "                             in step too",
      "  [Network] MyIPAgree        N: services that must answer the same address",
      "                             (MyIPUrl and MyIPv6Url may list up to 8)",
      "  [Network] MyIPInterface    take the IPv4 address from this interface",
      "  [Network] MyIPv6Interface  take the IPv6 address from this interface",
      "  [Network] AllowPrivateAddress",
      "                             1: MyIPInterface may take a private address",
      "  [Network] IPv6PrefixLength 48 to 64 (64): the prefix IPv6Suffix keeps",
      "  [Network] UserAgent        the User-Agent header of every request",
      "  [Network] DNSAuthoritative 1: ask each host's zone's own servers",
      "  [Network] DNSServerName    certificate name of a DNSServer=tls://ADDRESS",
      "  [Hosts] IPv6Suffix<n>      host n's IPv6 address: the public prefix with",
      "                             this suffix",
      "  [Dyndns] Provider          every host's provider (velmor --providers);",
      "                             absent or dyndns2: the update URL as ever",
      "  [Hosts] Provider<n>        host n's provider, in place of the one above",
      "  [Dyndns] Zone, [Hosts] Zone<n>",
      "                             the DNS zone a provider needs (default: the",
      "                             host name's last two labels)",
      "  [Provider:NAME]            a provider profile of your own, or keys that",
      "                             change a built-in one (Url=, Good=, ...)",
      "  [Misc] State               0: keep no velmor.state (holds, back-offs)",
      "  [Misc] RefreshDays         N: send a current host again after N days",
      "  [Misc] RunSeconds          N: the longest a run may take (150)",
      "Environment variables:",
      std::string("  ") + kHomeVariable + "                another home directory",
      "  SSL_CERT_FILE, SSL_CERT_DIR",
      "                             the trusted certificates for https",
      "",
      "Exit codes:",
      "   0  the last host handled was updated (\"good\"), or no host configured",
      "   1  the last host handled was current, or answered \"nochg\"",
      "   2  the command line cannot be used",
      "   6  an error ended the run, or its deadline, or a stop signal",
      "   7  DNSServer is not set",
      "   8  MyIPUrl is not set (nor MyIPv6Url or an interface key)",
      "   9  the configuration could not be completed or Force not reset, the",
      "      home directory cannot be used, UserAgent cannot be sent, an",
      "      IPv6Suffix is no IPv6 address or has bits inside the prefix, or",
      "      --status could not read the state file or the configuration, or a",
      "      host's provider or profile cannot be used",
      "  10  the provider's answer was not understood (a provider profile's rules",
      "      read none of it)",
      "  11  badauth     12  donator or \"!\"   13  notfqdn   14  nohost",
      "  15  numhost     16  abuse            17  badagent  18  dnserr   19  911",
      "The most serious outcome decides: 6, then 8 and 7, then 10 to 19, then 9.",
      "",
      "The manual page velmor(1) describes the configuration, the files and the",
      "exit codes (section EXIT STATUS); on Windows docs\\exit-codes.txt does.",
  });
}

void WriteVersion() {
  const platform::TlsLibraryReport tls = platform::DescribeTlsLibrary();
  WriteLines({"velmor " VELMOR_VERSION, tls.loaded ? tls.text : "OpenSSL: " + tls.text});
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments,
                            bool (*is_existing_file)(const std::string&)) {
  CommandLine command_line;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const bool options_count = !command_line.configuration.has_value();
    if (options_count && argument == "--forget") {
      if (index + 1 >= arguments.size()) {
        command_line.usage_error = "option '--forget' needs a host name";
        break;
      }
      command_line.forget = arguments[++index];
      continue;
    }
    if (options_count && argument == kProviderOption) {
      if (index + 1 >= arguments.size()) {
        command_line.usage_error = "option '--provider' needs a NAME (velmor --providers lists them)";
        break;
      }
      const std::string& name = arguments[++index];
      if (!IsProviderName(name)) {
        command_line.usage_error = "no built-in provider '" + name + "' (velmor --providers lists them)";
        break;
      }
      command_line.provider_profile = name;
      continue;
    }
    // An option is the option, whatever files the directory holds ("./-n"
    // names a file of that name).
    if (options_count && TakeOption(argument, command_line)) continue;
    CommandLine ignored;
    if (!options_count && TakeOption(argument, ignored)) {
      command_line.usage_error = "option '" + argument + "' after the configuration file '" +
                                 *command_line.configuration + "'; options come first";
      break;
    }
    if (is_existing_file(argument)) {
      if (options_count) command_line.configuration = argument;
      continue;
    }
    if (!argument.empty() && argument[0] == '-') {
      command_line.usage_error = "unknown option '" + argument + "'";
      break;
    }
    if (options_count) command_line.configuration = argument;
  }
  return command_line;
}

void ReportUsageError(const CommandLine& command_line) {
  ReportDiagnostic(command_line.usage_error.value_or(""));
  platform::WriteErrorLine(std::string(kUsageLine) + " (velmor --help lists the options)");
}

bool AnswerInformationRequest(const CommandLine& command_line, const HomeDirectory& home) {
  if (command_line.help) {
    WriteUsage(home);
  } else if (command_line.version) {
    WriteVersion();
  } else if (command_line.list_providers) {
    for (const std::string& name : ProviderNames()) platform::WriteConsoleLine(name);
  } else if (command_line.provider_profile) {
    WriteProviderProfile(*command_line.provider_profile);
  } else {
    return false;
  }
  return true;
}

int ShowStatus(const CommandLine& command_line, const platform::Directory& home) {
  platform::FileLocation config_file = home.File("velmor.ini");
  if (command_line.configuration) {
    const std::string& named = *command_line.configuration;
    if (!platform::IsExistingFile(named)) {
      ReportDiagnostic("configuration file '" + named + "' not found");
      return kExitSettingsIncomplete;
    }
    config_file = named;
  }
  // Read as empty, it would list no host at all.
  if (ReportUnreadableConfiguration(config_file)) return kExitSettingsIncomplete;
  UpdateSettings settings;
  HostEntries hosts;
  ReadSettings(config_file, settings, hosts);
  SetRequestIdentities(settings, hosts);
  return ShowStateStatus(settings, hosts, config_file, home, platform::NowUtcSeconds());
}

}  // namespace velmor
