/*
 * Turns a finished run's report into the strings that a program, a ping, a webhook and a metrics
 * file receive. The events feed the environment, the summary and the webhook bodies, while the
 * hosts feed the metrics alone. Free text is decoded to valid UTF-8 first and escaped last, by the
 * rules of the format it goes into. A provider's answer passes through CleanAnswer on its way to a
 * program or the JSON body, but the metrics take last_answer with label escaping only. No state is
 * kept between calls.
 */
#include "velmor/events/payloads.h"

#include <cstdio>
#include <map>

#include "platform/http/url.h"
#include "platform/text_encoding.h"

namespace events {

namespace {

// The octets of the UTF-8 character that starts with `lead` (valid text).
size_t CharacterLength(unsigned char lead) {
  // The leads are tested from the highest range down, since 0xF0 would also pass the 0xE0 test.
  // Octets 0x80 to 0xBF never lead a character in valid text, so what remains is a two-octet lead,
  // as in C3 A9.
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// The character must hold at least one octet, as the first is read unchecked. After C2 valid text
// continues with 80 to BF, so the upper bound is enough: C2 85 is a control, C2 A0 is not.
bool IsControl(std::string_view character) {
  const auto first = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return first < 0x20 || first == 0x7F;
  // U+0080 to U+009F are C2 80 to C2 9F.
  return character.size() == 2 && first == 0xC2 &&
         static_cast<unsigned char>(character[1]) <= 0x9F;
}

// Every occurrence of `placeholder` (letters in any case) replaced by `value`.
std::string ReplaceAll(std::string_view text, std::string_view placeholder,
                       std::string_view value) {
  // The search runs on a lowered copy while the output is cut from the original, so the rest of
  // the text keeps its letter case. This relies on lowering ASCII letters leaving every offset
  // where it was.
  const std::string lowered = platform::AsciiLower(text);
  const std::string wanted = platform::AsciiLower(placeholder);
  std::string out;
  size_t start = 0;
  // The search goes on behind the placeholder in the source text, so an inserted value is never
  // searched itself. The placeholder must not be empty, or start would never move forward.
  for (size_t found; (found = lowered.find(wanted, start)) != std::string::npos;) {
    out.append(text.substr(start, found - start));
    out.append(value);
    start = found + wanted.size();
  }
  out.append(text.substr(start));
  return out;
}

// The inside of a JSON string for `text` (RFC 8259 section 7), made valid
// UTF-8 first.
std::string JsonEscaped(std::string_view text) {
  std::string out;
  for (char c : platform::DecodeUtf8Lossy(text)) {
    // Without the cast, octets from 0x80 up would be negative where char is signed, pass the test
    // for less than 0x20 and break multi-octet characters.
    const auto octet = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (octet < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", octet);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string JsonString(std::string_view text) { return "\"" + JsonEscaped(text) + "\""; }

// A label value of the text format: backslash, double quote and line feed
// escaped, valid UTF-8.
std::string LabelValue(std::string_view text) {
  std::string out;
  for (char c : platform::DecodeUtf8Lossy(text)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The name must be the one used in the sample lines that follow. The help text goes in unescaped,
// so it must hold no line feed or backslash.
void AddGauge(std::string& out, const char* name, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n";
  out += std::string("# TYPE ") + name + " gauge\n";
}

// Three decimals, so 0.25 becomes "0.250".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", seconds);
  return text;
}

}  // namespace

// The same words reach the program's environment, the summary and the JSON body, so changing one
// changes all three. The text after the switch serves kError and also any value outside the enum.
std::string_view EventName(EventKind kind) {
  switch (kind) {
    case EventKind::kUpdated:
      return "updated";
    case EventKind::kNoChange:
      return "nochg";
    case EventKind::kRefused:
      return "refused";
    case EventKind::kBackOff:
      return "backoff";
    case EventKind::kHeld:
      return "held";
    case EventKind::kError:
      break;
  }
  return "error";
}

// Walks whole characters rather than octets, so the cut at the limit never splits one. A two-octet
// control such as C2 85 yields a single "?", while CR LF yields two.
std::string CleanAnswer(std::string_view answer) {
  const std::string text = platform::DecodeUtf8Lossy(answer);
  std::string out;
  size_t characters = 0;
  for (size_t i = 0; i < text.size() && characters < kAnswerMaxCharacters; ++characters) {
    // Taking the smaller length keeps the view inside the text even if the last character were cut
    // short.
    const size_t length =
        std::min(CharacterLength(static_cast<unsigned char>(text[i])), text.size() - i);
    const std::string_view character(text.data() + i, length);
    if (IsControl(character)) {
      out += '?';
    } else {
      out.append(character);
    }
    i += length;
  }
  return out;
}

// Only the answer is cleaned; the host and the addresses go out as the event holds them. The exit
// code is the whole run's, so it is the same for each of its events.
std::vector<std::pair<std::string, std::string>> HookEnvironment(const HostEvent& event,
                                                                 int32_t exit_code) {
  return {
      {"VELMOR_EVENT", std::string(EventName(event.kind))},
      {"VELMOR_HOST", event.host},
      {"VELMOR_ADDRESS", event.address},
      {"VELMOR_ADDRESS6", event.address6},
      {"VELMOR_PREVIOUS", event.previous},
      {"VELMOR_PREVIOUS6", event.previous6},
      {"VELMOR_ANSWER", CleanAnswer(event.answer)},
      {"VELMOR_EXIT", std::to_string(exit_code)},
  };
}

// After 0 or 1 an empty PingUrl means no ping, even when PingFailUrl is set. The exit code is
// filled in last, so it also reaches a PingFailUrl or a URL that has just gained "/fail".
std::string PingUrlFor(const EventSettings& settings, int32_t exit_code) {
  std::string url;
  if (exit_code == 0 || exit_code == 1) {
    url = settings.ping_url;
  } else if (!settings.ping_fail_url.empty()) {
    url = settings.ping_fail_url;
  } else if (!settings.ping_url.empty()) {
    url = settings.ping_url;
    const size_t authority = url.find("://");
    size_t end = url.find_first_of("?#", authority == std::string::npos ? 0 : authority + 3);
    if (end == std::string::npos) end = url.size();
    // The path's own "/" at its end is not doubled.
    const bool slash = end > 0 && url[end - 1] == '/' &&
                       (authority == std::string::npos || end > authority + 3);
    url.insert(end, slash ? "fail" : "/fail");
  }
  return ReplaceAll(url, "%EXIT%", std::to_string(exit_code));
}

// Lines are joined by a line feed with none at the end. The event's name is never empty, so every
// event yields a line, and one without a host starts directly with the name.
std::string SummaryText(const RunReport& report) {
  std::string out;
  for (const HostEvent& event : report.events) {
    if (!out.empty()) out += '\n';
    std::string line = event.host;
    for (std::string_view part : {EventName(event.kind), std::string_view(event.address),
                                  std::string_view(event.address6)}) {
      if (part.empty()) continue;
      if (!line.empty()) line += ' ';
      line.append(part);
    }
    out += line;
  }
  return out;
}

// The exit code is written as a number and everything else as a string. Facts that are not known
// stay in the object as "", and a run without events gives an empty array.
std::string WebhookJson(const RunReport& report) {
  std::string out = "{\"exit\":" + std::to_string(report.exit_code) +
                    ",\"time\":" + JsonString(report.finished_at_text) +
                    ",\"version\":" + JsonString(report.version) + ",\"events\":[";
  bool first = true;
  for (const HostEvent& event : report.events) {
    if (!first) out += ',';
    first = false;
    out += "{\"host\":" + JsonString(event.host) +
           ",\"event\":" + JsonString(EventName(event.kind)) +
           ",\"address\":" + JsonString(event.address) +
           ",\"address6\":" + JsonString(event.address6) +
           ",\"previous\":" + JsonString(event.previous) +
           ",\"previous6\":" + JsonString(event.previous6) +
           ",\"answer\":" + JsonString(CleanAnswer(event.answer)) + "}";
  }
  out += "]}";
  return out;
}

std::string FillWebhookTemplate(std::string_view body_template, const RunReport& report,
                                WebhookType type) {
  // Any type other than kJson gets the summary unescaped. The exit code needs no escaping, being
  // digits with at most a minus sign.
  const bool json = type == WebhookType::kJson;
  const std::string summary = SummaryText(report);
  // Both values go in at once, so that a summary holding "%EXIT%" stays as it is.
  const std::string exit_code = std::to_string(report.exit_code);
  const std::string lowered = platform::AsciiLower(body_template);
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t at_summary = lowered.find("%summary%", start);
    const size_t at_exit = lowered.find("%exit%", start);
    // npos is the largest size_t, so the minimum is the nearer placeholder, and npos only when
    // neither is left.
    const size_t found = std::min(at_summary, at_exit);
    if (found == std::string::npos) break;
    out.append(body_template.substr(start, found - start));
    if (found == at_summary) {
      out += json ? JsonEscaped(summary) : summary;
      // The steps 9 and 6 are the lengths of "%summary%" and "%exit%" and must follow any change
      // to them. A shared "%" belongs to the first match: "%EXIT%SUMMARY%" with code 11 gives
      // "11SUMMARY%".
      start = found + 9;
    } else {
      out += exit_code;
      start = found + 6;
    }
  }
  out.append(body_template.substr(start));
  return out;
}

// The format wants all samples of one metric together under its heading, hence a separate pass
// over the hosts for each gauge.
std::string MetricsText(const RunReport& report) {
  std::string out;
  AddGauge(out, "velmor_last_run_timestamp_seconds",
           "When the last run ended, in seconds since 1970-01-01 UTC.");
  out += "velmor_last_run_timestamp_seconds " + std::to_string(report.finished_at) + "\n";
  AddGauge(out, "velmor_last_run_exit_code", "The exit code of the last run.");
  out += "velmor_last_run_exit_code " + std::to_string(report.exit_code) + "\n";
  AddGauge(out, "velmor_last_run_duration_seconds",
           "How long the last run took before it wrote this file, in seconds.");
  out += "velmor_last_run_duration_seconds " + Seconds(report.duration_seconds) + "\n";

  // One series per host name, the last entry of a name winning.
  std::map<std::string, const HostMetrics*> by_name;
  std::vector<std::string> order;
  for (const HostMetrics& host : report.hosts) {
    // emplace leaves an existing entry alone, so a repeated name is overwritten by hand. It keeps
    // the place of its first appearance in the order but shows the values of its last. The
    // pointers refer into report.hosts, which must not change meanwhile.
    if (by_name.emplace(host.host, &host).second) {
      order.push_back(host.host);
    } else {
      by_name[host.host] = &host;
    }
  }
  if (order.empty()) return out;
  // The brace is left open so that a caller can add further labels before closing it.
  const auto label = [](const HostMetrics& host) {
    return "{host=\"" + LabelValue(host.host) + "\"";
  };
  AddGauge(out, "velmor_host_last_update_timestamp_seconds",
           "When the provider last answered an update of the host, in seconds since "
           "1970-01-01 UTC.");
  for (const std::string& name : order) {
    const HostMetrics& host = *by_name[name];
    // A time of 0 stands for no answer yet; the series is left out rather than shown as 1970.
    if (host.last_answer_time == 0) continue;
    out += "velmor_host_last_update_timestamp_seconds" + label(host) + "} " +
           std::to_string(host.last_answer_time) + "\n";
  }
  AddGauge(out, "velmor_host_last_answer_info", "The provider's last answer to the host's update.");
  for (const std::string& name : order) {
    const HostMetrics& host = *by_name[name];
    if (host.last_answer.empty()) continue;
    // The answer is carried in a label, since a sample's value must be a number; the value is a
    // constant 1.
    out += "velmor_host_last_answer_info" + label(host) + ",answer=\"" +
           LabelValue(host.last_answer) + "\"} 1\n";
  }
  AddGauge(out, "velmor_host_held",
           "1 when a refusal or a provider error kept the host from being sent in the last run.");
  for (const std::string& name : order) {
    const HostMetrics& host = *by_name[name];
    out += "velmor_host_held" + label(host) + "} " + (host.held ? "1" : "0") + "\n";
  }
  AddGauge(out, "velmor_host_current",
           "1 when DNS held the host's public address in the last run.");
  for (const std::string& name : order) {
    const HostMetrics& host = *by_name[name];
    out += "velmor_host_current" + label(host) + "} " + (host.current ? "1" : "0") + "\n";
  }
  return out;
}

std::string SecretUrlForDisplay(std::string_view text) {
  platform::Url url;
  if (platform::ParseUrl(text, &url) != platform::UrlError::kNone) return "(invalid URL)";
  std::string shown = url.scheme + "://" + url.HostHeader();
  if (!url.path.empty() && url.path != "/") return shown + "/***";
  if (url.has_query) return shown + "/***";
  return shown + url.path;
}

}  // namespace events
