/// URLs as a person may see them on their own console (a dry run, the trace
/// of a verbose run), with every part that could be a secret replaced by
/// "***" and the user information left out.
///
/// Shown as they are: the scheme, the host and the port; the names of query
/// parameters; and the values filled into an update URL's template (the host
/// name and the addresses), which the caller names as `shown`. Every other
/// part of the path and the query is literal text of the configuration, and a
/// provider may put a token there (a path segment, a bare query, "k=...",
/// "sig=..."), so:
/// - a path segment stays readable only when, without the shown values in it,
///   it is empty, holds no letter or digit, or is a short word: at most 12
///   characters of lower-case letters, ".", "-" and "_" with at most one digit
///   ("nic", "update", "update.php", "v3"); any other segment is "***";
/// - a query value stays readable only when, without the shown values in it,
///   nothing but punctuation is left ("hostname=%HOST%", "myip=%IP%,%IP6%");
///   any literal value is "***" ("k=***", "system=***");
/// - a query part without "=" is "***" unless it is a shown value;
/// - the value of a parameter whose name, in any letter case, holds "token",
///   "pass", "pwd", "secret", "key" or "auth" is "***" whatever it holds.
/// A value is found in the URL as the template filled it in, percent-encoded.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/http/url.h"

namespace platform {

/// What a secret is shown as, here and in the trace of an exchange.
inline constexpr std::string_view kSecretMask = "***";

/// `query` (without the "?") with every part that could be a secret written
/// as "***" (see above); the separators and the parameter names stay.
std::string MaskSecretQueryValues(std::string_view query,
                                  std::span<const std::string> shown = {});

/// The request target as sent (Url::RequestTarget), masked as above.
std::string RequestTargetForDisplay(const Url& url, std::span<const std::string> shown = {});

/// scheme "://" host [":" port] and the masked request target.
std::string UrlForDisplay(const Url& url, std::span<const std::string> shown = {});

}  // namespace platform
