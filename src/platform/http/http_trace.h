/// The HTTP client's lines in the trace of a verbose run (platform/trace.h):
/// the request as sent, with the request target's parts that could be secrets
/// (url_display.h), the Authorization value and every cookie value replaced
/// by "***"; and the answer's status line, the headers that decide its
/// framing and the length of its body.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_response.h"
#include "platform/http/url.h"

namespace platform {

/// The trace lines of `request` (the octets sent for `url`): "> " and each
/// line of its header section, masked as above; `shown` as in
/// RequestTargetForDisplay.
std::vector<std::string> RequestTraceLines(const Url& url, std::string_view request,
                                           std::span<const std::string> shown = {});

/// The trace lines of a delivered answer: "< " and the status line, "< " and
/// each Content-Length, Transfer-Encoding and Connection header, then the
/// body's length.
std::vector<std::string> AnswerTraceLines(const HttpAnswer& answer);

/// Traces both kinds of line; nothing while the trace is off.
void TraceRequest(const Url& url, std::string_view request,
                  std::span<const std::string> shown = {});

/// As above, with every occurrence of each of `secrets` (non-empty ones) in
/// those lines shown as "***", and, unless `body_for_trace` is empty, a last
/// line "> body: " and `body_for_trace`.
std::vector<std::string> RequestTraceLines(const Url& url, std::string_view request,
                                           std::span<const std::string> shown,
                                           const std::vector<std::string>& secrets,
                                           std::string_view body_for_trace);
void TraceRequest(const Url& url, std::string_view request, std::span<const std::string> shown,
                  const std::vector<std::string>& secrets, std::string_view body_for_trace);
void TraceAnswer(const HttpAnswer& answer);

}  // namespace platform
