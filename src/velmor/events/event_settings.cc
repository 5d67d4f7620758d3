/*
 * Copies the "[Events]" keys into an EventSettings, each one empty when absent, and sorts the
 * webhook type into its enum without reporting a bad value.
 */
#include "velmor/events/event_settings.h"

#include "platform/text_encoding.h"

namespace events {

namespace {

constexpr char kEventsSection[] = "Events";

}  // namespace

EventSettings ReadEventSettings(const platform::IniFile& ini) {
  EventSettings settings;
  settings.exec = ini.ReadString(kEventsSection, "Exec", "");
  settings.ping_url = ini.ReadString(kEventsSection, "PingUrl", "");
  settings.ping_fail_url = ini.ReadString(kEventsSection, "PingFailUrl", "");
  settings.webhook_url = ini.ReadString(kEventsSection, "WebhookUrl", "");
  settings.webhook_body = ini.ReadString(kEventsSection, "WebhookBody", "");
  settings.webhook_type_text = ini.ReadString(kEventsSection, "WebhookType", "");
  settings.metrics_file = ini.ReadString(kEventsSection, "MetricsFile", "");
  // Only the copy used for matching is lowered, so webhook_type_text keeps the user's spelling:
  // "Text" gives kText, "xml" gives kUnknown, and an absent key counts as json.
  const std::string type = platform::AsciiLower(settings.webhook_type_text);
  if (type.empty() || type == "json") {
    settings.webhook_type = WebhookType::kJson;
  } else if (type == "text") {
    settings.webhook_type = WebhookType::kText;
  } else {
    settings.webhook_type = WebhookType::kUnknown;
  }
  return settings;
}

}  // namespace events
