/// The public address of one family from the address services that its
/// setting names, asked in order until enough of them agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_address.h"

namespace u_tools {

/// The most URLs one setting may name; the rest are not asked.
inline constexpr size_t kMaxAddressServices = 8;

/// The most characters of a refused answer that a diagnostic line shows.
inline constexpr size_t kRefusedAnswerExcerptCharacters = 64;

struct AddressServices {
  std::string setting_name;  // "MyIPUrl" or "MyIPv6Url", for the diagnostic lines
  std::string urls;          // the setting's value: URLs separated by blanks
  platform::AddressFamily family = platform::AddressFamily::kIPv4;
  int32_t agreement = 1;     // services that must answer the same address
};

/// The answer of the service at a URL (FetchUrlText() over the setting's
/// family in the program); raises when the service fails.
using AnswerFetch = std::function<std::string(const std::string& url)>;

/// Takes one diagnostic line for standard error, without the program's name.
using DiagnosticSink = std::function<void(const std::string& line)>;

/// The URLs of a setting: the parts between blanks (spaces and tabs).
std::vector<std::string> SplitServiceUrls(std::string_view setting);

/// The first `max_characters` characters of the UTF-8 `text`, each control
/// character as "?", and "..." after them when `text` holds more.
std::string AnswerExcerpt(std::string_view text, size_t max_characters);

/// Asks the services in order (at most kMaxAddressServices) and returns the
/// first address that `agreement` of them have answered, one vote per service
/// host and port (with `agreement` above 1, a host and port named twice gives
/// `report` one line before any request): the checked IPv4
/// address, or the canonical IPv6 address. A service that fails (any Error of
/// the fetch, or an answer that is no address of the family) is passed over;
/// when the setting names several URLs, each such failure gives `report` one
/// line naming the service's host and the reason. When no service answered an
/// address, the last failure is raised as it is; when some did but too few
/// agree, EInvalidPublicAddress names every service that answered and its
/// address.
std::string AskAddressServices(const AddressServices& services, const AnswerFetch& fetch,
                               const DiagnosticSink& report);

}  // namespace u_tools
