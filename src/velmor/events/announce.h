/// Telling others what a finished run did, as its "[Events]" keys ask: the
/// metrics file, a program per event, a webhook and a ping. Nothing here
/// changes the run's exit code, its files or its console lines, and nothing
/// raises: every failure is one line through `diagnostic`, which names a
/// URL's host only, never the URL.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "velmor/events/event_settings.h"
#include "velmor/events/run_report.h"

namespace events {

/// A program gets this long per event, and all of a run's programs together
/// the run limit; past either it is killed.
inline constexpr std::chrono::seconds kProgramEventLimit{10};
inline constexpr std::chrono::seconds kProgramRunLimit{30};
/// Each request, from the name lookup to the last octet of its answer.
inline constexpr std::chrono::seconds kRequestLimit{10};

struct AnnounceOptions {
  /// A dry run does nothing of it: each part writes a "would ..." line on
  /// the console instead.
  bool dry_run = false;
  /// Where the lines about failures go (standard error).
  std::function<void(const std::string&)> diagnostic;
  /// Nothing outlasts it, when set (the run's own deadline).
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

/// In this order: writes the metrics file (MetricsFile), runs the program
/// (Exec) once per event with the event's name as its only argument and
/// HookEnvironment, posts the webhook (WebhookUrl) when there is an event,
/// and pings (PingUrlFor). Each request is sent once, never again.
void AnnounceRun(const EventSettings& settings, const RunReport& report,
                 const AnnounceOptions& options);

}  // namespace events
