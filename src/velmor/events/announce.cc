/*
 * Announces the outcome of a finished run in four steps: a metrics file, a program started per
 * event, a webhook and a ping. AnnounceRun calls them in that order, and each returns at once when
 * its setting is empty. Platform errors from the metrics file and the requests become lines for
 * `options.diagnostic`, so they do not hold up the steps after them. The steps share
 * `options.deadline`, when it is given, so time spent on programs is lost to the requests. With
 * `dry_run` set, the console shows what would be done, and nothing is written, started or sent.
 */
#include "velmor/events/announce.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/http/url.h"
#include "platform/os/console.h"
#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/run_end.h"
#include "platform/response_buffer.h"
#include "velmor/events/payloads.h"

namespace events {

namespace {

using Clock = std::chrono::steady_clock;

// An answer to a ping or a webhook is read no further than this, and dropped.
constexpr size_t kAnswerMaxOctets = 64 * 1024;

// Rounds up, so a short limit never reads as "0 s": 1500 ms gives (1500 + 999) / 1000 = 2, and 1
// ms gives 1.
std::string SecondsText(std::chrono::milliseconds limit) {
  return std::to_string((limit.count() + 999) / 1000) + " s";
}

// The limit of one request: kRequestLimit, cut at the run's deadline.
Clock::time_point RequestDeadline(const AnnounceOptions& options) {
  // Counted from the moment of the call, so the webhook and the ping each get the full limit as
  // long as the run's deadline allows it.
  const Clock::time_point end = Clock::now() + kRequestLimit;
  return options.deadline ? std::min(end, *options.deadline) : end;
}

void WriteMetrics(const EventSettings& settings, const RunReport& report,
                  const AnnounceOptions& options) {
  if (settings.metrics_file.empty()) return;
  if (options.dry_run) {
    platform::WriteConsoleLine("would write the metrics to " + settings.metrics_file);
    return;
  }
  try {
    // The text is built inside the try as well, so a platform error from either call ends as one
    // diagnostic line.
    platform::PublishWholeFile(settings.metrics_file, MetricsText(report));
  } catch (const platform::Error& error) {
    options.diagnostic("MetricsFile: " + error.message());
  }
}

std::string EventText(const HostEvent& event) {
  std::string text(EventName(event.kind));
  if (!event.host.empty()) text += " (" + event.host + ")";
  return text;
}

void RunPrograms(const EventSettings& settings, const RunReport& report,
                 const AnnounceOptions& options) {
  // Without events there is nothing to run; the metrics and the ping, in contrast, do not depend
  // on events.
  if (settings.exec.empty() || report.events.empty()) return;
  const std::string program = "Exec program '" + settings.exec + "'";
  if (options.dry_run) {
    for (const HostEvent& event : report.events) {
      platform::WriteConsoleLine("would run: " + settings.exec + " " + EventText(event));
    }
    return;
  }
  // One time budget for the programs of all events together, fixed before the first start, so many
  // slow programs cannot add up their separate limits.
  Clock::time_point run_end = Clock::now() + kProgramRunLimit;
  if (options.deadline) run_end = std::min(run_end, *options.deadline);
  for (size_t i = 0; i < report.events.size(); ++i) {
    const HostEvent& event = report.events[i];
    // The conversion drops fractions of a millisecond, so a rest below 1 ms counts as used up and
    // no program starts with a zero limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(run_end - Clock::now());
    if (left.count() <= 0) {
      // The current event has not been run either, so it is counted: with 5 events and `i` at 2,
      // the line says 3.
      options.diagnostic(program + " was not run for " + std::to_string(report.events.size() - i) +
                         " more event(s): the run's time for programs is used up");
      return;
    }
    // Asked before each start, so a stop that arrives between two programs prevents the next one.
    if (platform::RunStopRequested()) {
      options.diagnostic(program + " was not run for " + std::to_string(report.events.size() - i) +
                         " more event(s): the run was stopped");
      return;
    }
    platform::ProgramStart start;
    start.path = settings.exec;
    start.arguments = {std::string(EventName(event.kind))};
    start.environment = HookEnvironment(event, report.exit_code);
    // The smaller of the limit for one event and what is left of the shared budget; `left` is
    // above zero here. The explicit type converts both to milliseconds before they are compared.
    start.time_limit = std::min<std::chrono::milliseconds>(kProgramEventLimit, left);
    const platform::ProgramEnd end = platform::RunProgram(start);
    if (end.outcome == platform::ProgramEnd::Outcome::kNotStarted) {
      // The same program would fail the same way for every other event.
      options.diagnostic(program + " cannot be started: " + end.reason);
      return;
    }
    // A stop concerns the whole run, so the remaining events are given up, unlike after a timeout.
    if (end.outcome == platform::ProgramEnd::Outcome::kStopped) {
      options.diagnostic(program + " was killed for the event " + EventText(event) +
                         ": the run was stopped");
      return;
    }
    // Running out of time affects this event alone: the loop goes on, and the check at its top
    // decides whether time remains for the next. The line names the limit in force, which may be
    // the shortened rest.
    if (end.outcome == platform::ProgramEnd::Outcome::kKilled) {
      options.diagnostic(program + " was killed after " + SecondsText(start.time_limit) +
                         " for the event " + EventText(event));
    }
  }
}

// The host that a failure line names: only the host, never the URL.
std::string HostOf(const std::string& url_text) {
  platform::Url url;
  // An unparsable URL is not quoted even in part, since it may contain a secret.
  if (platform::ParseUrl(url_text, &url) != platform::UrlError::kNone) return "(invalid URL)";
  return url.host;
}

// Sends one request; a failure is one line naming `key` and the URL's host.
void SendOnce(const std::string& key, const std::string& url, const AnnounceOptions& options,
              const std::function<void(platform::HttpClient&, platform::ResponseBuffer&,
                                       const platform::BodyBound&)>& send) {
  // The same limit serves for all three timeouts of the client, while the deadline set next also
  // takes the end of the run into account.
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestLimit);
  platform::HttpClient client(platform::HttpTimeouts{limit, limit, limit});
  client.SetDeadline(RequestDeadline(options));
  client.HideRequestTarget();
  platform::ResponseBuffer answer;
  try {
    send(client, answer, {kAnswerMaxOctets, "answer"});
  } catch (const platform::Error& error) {
    // Errors of the client and those thrown inside `send` both end here, so the caller carries on
    // as after a success.
    options.diagnostic(key + " request to " + HostOf(url) + " failed: " + error.kind() + ": " +
                       error.message());
  }
}

void PostWebhook(const EventSettings& settings, const RunReport& report,
                 const AnnounceOptions& options) {
  if (settings.webhook_url.empty() || report.events.empty()) return;
  // Checked before the dry run, so a wrong type is reported there too.
  if (settings.webhook_type == WebhookType::kUnknown) {
    options.diagnostic("WebhookType '" + settings.webhook_type_text +
                       "' is neither json nor text; the webhook was not sent");
    return;
  }
  const bool json = settings.webhook_type == WebhookType::kJson;
  // Built before the dry run branches off, so the size it prints is that of the real body.
  const std::string body = settings.webhook_body.empty()
                               ? WebhookJson(report)
                               : FillWebhookTemplate(settings.webhook_body, report,
                                                     settings.webhook_type);
  const std::string content_type = json ? "application/json" : "text/plain; charset=utf-8";
  if (options.dry_run) {
    platform::WriteConsoleLine("would send: POST " + SecretUrlForDisplay(settings.webhook_url) +
                               " (" + content_type + ", " + std::to_string(body.size()) +
                               " octets)");
    return;
  }
  // The lambda captures by reference, which holds because SendOnce calls it before returning,
  // while `body` and `content_type` still exist.
  SendOnce("WebhookUrl", settings.webhook_url, options,
           [&](platform::HttpClient& client, platform::ResponseBuffer& answer,
               const platform::BodyBound& bound) {
             platform::HttpRequest request;
             request.method = "POST";
             request.url = settings.webhook_url;
             request.headers = {"Content-Type: " + content_type};
             request.body = body;
             const platform::HttpReply reply = client.Send(request, answer, bound);
             // Any status outside 200 to 299 is turned into an error, so that SendOnce reports the
             // server's status line: 204 passes, 404 fails.
             if (reply.status_code < 200 || reply.status_code > 299) {
               throw platform::Error(platform::kind::kHttpProtocol, reply.status_line);
             }
           });
}

void Ping(const EventSettings& settings, const RunReport& report,
          const AnnounceOptions& options) {
  const std::string url = PingUrlFor(settings, report.exit_code);
  if (url.empty()) return;
  if (options.dry_run) {
    platform::WriteConsoleLine("would send: GET " + SecretUrlForDisplay(url));
    return;
  }
  // Exit codes 0 and 1 both count as success. The key serves only to name the right setting in a
  // failure line, as the URL is already chosen: exit code 2 gives "PingFailUrl" when that setting
  // is filled, otherwise "PingUrl".
  const bool success = report.exit_code == 0 || report.exit_code == 1;
  const std::string key = !success && !settings.ping_fail_url.empty() ? "PingFailUrl" : "PingUrl";
  SendOnce(key, url, options,
           [&](platform::HttpClient& client, platform::ResponseBuffer& answer,
               const platform::BodyBound& bound) { client.Get(url, answer, bound); });
}

}  // namespace

void AnnounceRun(const EventSettings& settings, const RunReport& report,
                 const AnnounceOptions& options) {
  // The metrics come first and the ping last, so the ping is sent only after the programs and the
  // webhook have had their turn.
  WriteMetrics(settings, report, options);
  RunPrograms(settings, report, options);
  PostWebhook(settings, report, options);
  Ping(settings, report, options);
}

}  // namespace events
