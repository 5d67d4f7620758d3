/// The "[Events]" keys: what a run tells others once it is done. Every key is
/// read when present and never written, so a file without them stays as it
/// is and a run without them does nothing more than before.
#pragma once

#include <string>

#include "platform/ini/ini_file.h"

namespace events {

/// How a WebhookBody template is escaped and sent.
enum class WebhookType { kJson, kText, kUnknown };

struct EventSettings {
  std::string exec;           // "Exec": a program run once per event
  std::string ping_url;       // "PingUrl": one GET after every run
  std::string ping_fail_url;  // "PingFailUrl": in place of PingUrl after a failed run
  std::string webhook_url;    // "WebhookUrl": one POST per run with an event
  std::string webhook_body;   // "WebhookBody": a template in place of the JSON body
  WebhookType webhook_type = WebhookType::kJson;  // "WebhookType": json (default) or text
  std::string webhook_type_text;  // as written, for the line about an unknown type
  std::string metrics_file;   // "MetricsFile": written after every run

  /// True when any key asks for something after the run.
  bool any() const {
    return !exec.empty() || !ping_url.empty() || !ping_fail_url.empty() ||
           !webhook_url.empty() || !metrics_file.empty();
  }
  /// True when something consumes the host events (a program or a webhook).
  bool wants_events() const { return !exec.empty() || !webhook_url.empty(); }
};

/// The "[Events]" keys of `ini`; absent keys leave their fields empty. The
/// type is matched in any letter case; any other value is kUnknown.
EventSettings ReadEventSettings(const platform::IniFile& ini);

}  // namespace events
