#include "u_tools/public_address_services.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/http/url.h"
#include "platform/os/run_end.h"
#include "platform/text_encoding.h"
#include "u_tools/public_address.h"

namespace u_tools {

namespace {

// The service's host as its diagnostics name it (with the port when the URL
// names one); never the rest of the URL, which may hold a token.
std::string ServiceLabel(const std::string& url, size_t position) {
  platform::Url parsed;
  if (platform::ParseUrl(url, &parsed) == platform::UrlError::kNone) return parsed.HostHeader();
  return "number " + std::to_string(position + 1);
}

// An error's message for one line: without the CR LF that socket errors end in.
std::string OneLine(const platform::Error& error) {
  std::string text = error.kind() + ": " + error.message();
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// The voter of a service for the agreement: its host (letters in any case)
// and port, since one operator's servers behind several URLs are one opinion.
// A URL that does not parse votes on its own.
std::string VoterOf(const std::string& url, size_t position) {
  platform::Url parsed;
  if (platform::ParseUrl(url, &parsed) != platform::UrlError::kNone) {
    return "#" + std::to_string(position);
  }
  return platform::AsciiLower(parsed.host) + " " + std::to_string(parsed.port);
}

std::string FamilyName(platform::AddressFamily family) {
  return family == platform::AddressFamily::kIPv6 ? "IPv6" : "IPv4";
}

}  // namespace

std::vector<std::string> SplitServiceUrls(std::string_view setting) {
  std::vector<std::string> urls;
  size_t pos = 0;
  while (pos < setting.size()) {
    while (pos < setting.size() && platform::IsBlank(setting[pos])) ++pos;
    size_t start = pos;
    while (pos < setting.size() && !platform::IsBlank(setting[pos])) ++pos;
    if (pos > start) urls.emplace_back(setting.substr(start, pos - start));
  }
  return urls;
}

std::string AnswerExcerpt(std::string_view text, size_t max_characters) {
  std::string excerpt;
  size_t characters = 0;
  size_t pos = 0;
  while (pos < text.size() && characters < max_characters) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    if (pos + length > text.size()) length = text.size() - pos;
    const bool c1_control = lead == 0xC2 && length == 2 &&
                            static_cast<unsigned char>(text[pos + 1]) <= 0x9F;
    if (lead < 0x20 || lead == 0x7F || c1_control) {
      excerpt += '?';
    } else {
      excerpt.append(text.substr(pos, length));
    }
    pos += length;
    ++characters;
  }
  if (pos < text.size()) excerpt += "...";
  return excerpt;
}

std::string AskAddressServices(const AddressServices& services, const AnswerFetch& fetch,
                               const DiagnosticSink& report) {
  std::vector<std::string> urls = SplitServiceUrls(services.urls);
  if (urls.empty()) urls.push_back(services.urls);  // blanks alone: fails as a URL
  if (urls.size() > kMaxAddressServices) {
    report(services.setting_name + " names " + std::to_string(urls.size()) +
           " services; only the first " + std::to_string(kMaxAddressServices) + " are asked");
    urls.resize(kMaxAddressServices);
  }
  const bool several = urls.size() > 1;
  const bool ipv6 = services.family == platform::AddressFamily::kIPv6;
  std::vector<std::string> voters;
  for (size_t i = 0; i < urls.size(); ++i) {
    voters.push_back(VoterOf(urls[i], i));
    if (services.agreement < 2) continue;
    for (size_t earlier = 0; earlier < i; ++earlier) {
      if (voters[earlier] != voters[i]) continue;
      report(services.setting_name + " names the service " + ServiceLabel(urls[i], i) +
             " more than once; for MyIPAgree its answers count as one");
      break;
    }
  }
  struct Answer {
    std::string label;
    std::string address;
    std::string voter;
  };
  std::vector<Answer> answered;
  std::optional<platform::Error> last_failure;

  for (size_t i = 0; i < urls.size(); ++i) {
    const std::string label = ServiceLabel(urls[i], i);
    std::string answer;
    try {
      answer = PublicAddressIn(fetch(urls[i]));
    } catch (const platform::Error& error) {
      if (platform::EndsTheRun(error)) throw;  // no other service is asked
      if (several) report(services.setting_name + " service " + label + ": " + OneLine(error));
      last_failure = error;
      continue;
    }
    std::string address;
    try {
      address = ipv6 ? CanonicalIPv6Address(answer) : CheckedIPv4Address(answer);
    } catch (const platform::Error& error) {
      if (several) {
        report(services.setting_name + " service " + label + ": " + OneLine(error) +
               " (answer: \"" + AnswerExcerpt(answer, kRefusedAnswerExcerptCharacters) +
               "\")");
      }
      last_failure = error;
      continue;
    }
    answered.push_back({label, address, voters[i]});
    std::vector<std::string> agreeing;  // one vote per voter
    for (const Answer& entry : answered) {
      if (entry.address != address) continue;
      if (std::find(agreeing.begin(), agreeing.end(), entry.voter) == agreeing.end()) {
        agreeing.push_back(entry.voter);
      }
    }
    if (static_cast<int32_t>(agreeing.size()) >= services.agreement) return address;
  }

  if (answered.empty()) throw *last_failure;
  std::string message = "No " + std::to_string(services.agreement) +
                        " address services answered the same " + FamilyName(services.family) +
                        " address:";
  for (size_t i = 0; i < answered.size(); ++i) {
    message += (i == 0 ? " " : ", ") + answered[i].label + " " + answered[i].address;
  }
  throw platform::Error(platform::kind::kInvalidPublicAddress, message);
}

}  // namespace u_tools
