/// The texts that a run hands to others, built from its RunReport. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmor/events/event_settings.h"
#include "velmor/events/run_report.h"

namespace events {

/// The longest answer text handed on, in characters.
inline constexpr size_t kAnswerMaxCharacters = 200;

/// `answer` as a program or a webhook gets it: decoded as UTF-8 (invalid
/// octets as U+FFFD), at most kAnswerMaxCharacters characters, every control
/// character (C0, DEL, C1) as "?".
std::string CleanAnswer(std::string_view answer);

/// The environment variables of the program run for `event`: VELMOR_EVENT,
/// VELMOR_HOST, VELMOR_ADDRESS, VELMOR_ADDRESS6, VELMOR_PREVIOUS,
/// VELMOR_PREVIOUS6, VELMOR_ANSWER (CleanAnswer) and VELMOR_EXIT; every one
/// set, empty when the fact is not known.
std::vector<std::pair<std::string, std::string>> HookEnvironment(const HostEvent& event,
                                                                 int32_t exit_code);

/// The URL that a run with `exit_code` pings, or "" for none: PingUrl after 0
/// or 1, else PingFailUrl or, without it, PingUrl with "/fail" appended to its
/// path (before any query). "%EXIT%" (letters in any case) becomes the exit
/// code wherever it stands.
std::string PingUrlFor(const EventSettings& settings, int32_t exit_code);

/// One line per event: the host (left out for kError), the event and the
/// addresses sent, separated by blanks ("a.example.org updated 203.0.113.7").
std::string SummaryText(const RunReport& report);

/// The webhook's JSON body: {"exit":..,"time":"..Z","version":"..","events":
/// [{"host","event","address","address6","previous","previous6","answer"}]}.
std::string WebhookJson(const RunReport& report);

/// `body_template` with "%SUMMARY%" and "%EXIT%" (letters in any case)
/// replaced, each value escaped for `type`: as the inside of a JSON string
/// for kJson, as it is for kText.
std::string FillWebhookTemplate(std::string_view body_template, const RunReport& report,
                                WebhookType type);

/// The metrics file in the Prometheus text exposition format (version 0.0.4):
/// the run's gauges, then each host's (label "host"; a host named twice shows
/// its last entry), label values escaped as the format requires.
std::string MetricsText(const RunReport& report);

/// "scheme://host[:port]" and "/***" when the URL has more: how a URL that is
/// itself a secret is shown. "(invalid URL)" for text that is no URL.
std::string SecretUrlForDisplay(std::string_view url);

}  // namespace events
