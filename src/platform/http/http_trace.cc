#include "platform/http/http_trace.h"

#include "platform/http/url_display.h"
#include "platform/text_encoding.h"
#include "platform/trace.h"

namespace platform {

namespace {

// "Authorization: Basic ***": the scheme is no secret, the rest is.
std::string MaskedAuthorization(std::string_view value) {
  const size_t start = value.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::string(kSecretMask);
  const size_t blank = value.find(' ', start);
  if (blank == std::string_view::npos) return std::string(kSecretMask);
  return std::string(value.substr(start, blank - start)) + " " + std::string(kSecretMask);
}

// "Cookie: a=***; b=***": the names stay, every value goes.
std::string MaskedCookies(std::string_view value) {
  std::string out;
  size_t start = 0;
  while (start < value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view pair = value.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (!out.empty()) out += ";";
    out += equals == std::string_view::npos ? std::string(kSecretMask)
                                            : std::string(pair.substr(0, equals + 1)) + std::string(kSecretMask);
    start = end + 1;
  }
  return out;
}

std::string MaskedHeaderLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  // The name as sent, before the first colon, matched like HttpAnswer::Headers.
  const std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  if (EqualsIgnoringAsciiCase(name, "Authorization") ||
      EqualsIgnoringAsciiCase(name, "Proxy-Authorization")) {
    return std::string(line.substr(0, colon + 1)) + " " + MaskedAuthorization(value);
  }
  if (EqualsIgnoringAsciiCase(name, "Cookie")) {
    return std::string(line.substr(0, colon + 1)) + MaskedCookies(value);
  }
  // A header a provider's profile adds may carry a key typed into it
  // literally ("X-Api-Key: ..."): only the headers known to hold nothing
  // secret are shown as sent.
  for (const char* shown : {"Host", "Accept", "User-Agent", "Content-Type", "Content-Length",
                            "Connection", "X-Amz-Date"}) {
    if (EqualsIgnoringAsciiCase(name, shown)) return std::string(line);
  }
  return std::string(line.substr(0, colon + 1)) + " " + std::string(kSecretMask);
}

}  // namespace

std::vector<std::string> RequestTraceLines(const Url& url, std::string_view request,
                                           std::span<const std::string> shown) {
  std::vector<std::string> lines;
  const std::string_view head = request.substr(0, request.find("\r\n\r\n"));
  size_t start = 0;
  bool first = true;
  while (start < head.size()) {
    size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    if (first) {
      // The method and version around a masked target.
      const size_t method_end = line.find(' ');
      const size_t version_start = line.rfind(' ');
      lines.push_back("> " + std::string(line.substr(0, method_end + 1)) +
                      RequestTargetForDisplay(url, shown) + std::string(line.substr(version_start)));
      first = false;
    } else {
      lines.push_back("> " + MaskedHeaderLine(line));
    }
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> RequestTraceLines(const Url& url, std::string_view request,
                                           std::span<const std::string> shown,
                                           const std::vector<std::string>& secrets,
                                           std::string_view body_for_trace) {
  std::vector<std::string> lines = RequestTraceLines(url, request, shown);
  if (!body_for_trace.empty()) lines.push_back("> body: " + std::string(body_for_trace));
  for (std::string& line : lines) {
    for (const std::string& secret : secrets) {
      if (secret.empty()) continue;
      for (size_t at = line.find(secret); at != std::string::npos;
           at = line.find(secret, at + kSecretMask.size())) {
        line.replace(at, secret.size(), kSecretMask);
      }
    }
  }
  return lines;
}

std::vector<std::string> AnswerTraceLines(const HttpAnswer& answer) {
  std::vector<std::string> lines{"< " + answer.status_line};
  for (const char* name : {"Content-Length", "Transfer-Encoding", "Connection"}) {
    for (std::string_view value : answer.Headers(name)) {
      lines.push_back("< " + std::string(name) + ": " + std::string(value));
    }
  }
  lines.push_back("body: " + std::to_string(answer.body.size()) + " octets");
  return lines;
}

void TraceRequest(const Url& url, std::string_view request, std::span<const std::string> shown) {
  if (!TraceOn()) return;
  for (const std::string& line : RequestTraceLines(url, request, shown)) Trace(line);
}

void TraceRequest(const Url& url, std::string_view request, std::span<const std::string> shown,
                  const std::vector<std::string>& secrets, std::string_view body_for_trace) {
  if (!TraceOn()) return;
  for (const std::string& line :
       RequestTraceLines(url, request, shown, secrets, body_for_trace)) {
    Trace(line);
  }
}

void TraceAnswer(const HttpAnswer& answer) {
  if (!TraceOn()) return;
  for (const std::string& line : AnswerTraceLines(answer)) Trace(line);
}

}  // namespace platform
