#include "velmor/program_info.h"

#include <initializer_list>

#include "platform/os/console.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "velmor/settings.h"
#include "velmor/state_report.h"

namespace velmor {

namespace {

// VELMOR_VERSION is the project's version; VELMOR_LINKED_OPENSSL_VERSION is
// defined where OpenSSL is linked into the program, so that the version built
// against is the one in use. Elsewhere the library is loaded with the first
// https URL, which an information request never reaches.
#ifdef VELMOR_LINKED_OPENSSL_VERSION
constexpr char kTlsLibraryLine[] =
    "OpenSSL " VELMOR_LINKED_OPENSSL_VERSION " (linked into the program)";
#else
constexpr char kTlsLibraryLine[] =
    "OpenSSL: not loaded (it is loaded when a run fetches its first https URL)";
#endif

void WriteLines(std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) platform::WriteConsoleLine(line);
}

void WriteUsage(const HomeDirectory& home) {
  WriteLines({
      "Usage: velmor [CONFIGURATION-FILE]",
      "",
      "Performs one dynamic-DNS update run: fetches the public IPv4 address, asks a",
      "DNS server for the address of every configured host and sends an update to",
      "the provider for each host whose address differs. The exit code tells the",
      "outcome.",
      "",
      "CONFIGURATION-FILE  an existing INI file to use in place of velmor.ini in the",
      "                    home directory",
      "--status [CONFIGURATION-FILE]",
      "                    show what velmor.state records for each host, and exit",
      "-h, --help          show this text",
      "-V, --version       show the version",
      "",
      "Home directory: " + home.path + " (" + DescribeOrigin(home.origin) + ")",
      "It holds velmor.ini (created with defaults on the first run), log.txt and",
      "velmor.state.",
      std::string("Set the environment variable ") + kHomeVariable + " to use another directory.",
      "",
      "The manual page velmor(1) describes the configuration, the files and the",
      "exit codes (section EXIT STATUS); on Windows the README does (\"Exit codes\").",
  });
}

void WriteVersion() { WriteLines({"velmor " VELMOR_VERSION, kTlsLibraryLine}); }

}  // namespace

bool IsInformationOption(std::string_view argument) {
  return argument == "-h" || argument == "--help" || argument == "-V" || argument == "--version";
}

bool AnswerInformationRequest(const std::vector<std::string>& arguments,
                              const HomeDirectory& home) {
  if (arguments.empty() || !IsInformationOption(arguments[0])) return false;
  // A file of that name is a configuration like any other.
  if (platform::IsExistingFile(arguments[0])) return false;
  if (arguments[0] == "-h" || arguments[0] == "--help") {
    WriteUsage(home);
  } else {
    WriteVersion();
  }
  return true;
}

bool IsStatusRequest(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments[0] == "--status" &&
         !platform::IsExistingFile(arguments[0]);
}

int ShowStatus(const std::vector<std::string>& arguments, const platform::Directory& home) {
  platform::FileLocation config_file = home.File("velmor.ini");
  if (arguments.size() > 1) {
    if (!platform::IsExistingFile(arguments[1])) {
      platform::WriteErrorLine("velmor: configuration file '" + arguments[1] + "' not found");
      return 9;
    }
    config_file = arguments[1];
  }
  UpdateSettings settings;
  HostEntries hosts;
  ReadSettings(config_file, settings, hosts);
  return ShowStateStatus(settings, hosts, home.File(kStateFileName),
                         platform::NowUtcSeconds());
}

}  // namespace velmor
