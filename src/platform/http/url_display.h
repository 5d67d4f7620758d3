/// URLs as a person may see them on their own console (a dry run, the trace
/// of a verbose run): the values of query parameters that look like secrets
/// are replaced by "***", and the user information is left out.
///
/// A parameter looks like a secret when its name, in any letter case, holds
/// "token", "pass", "pwd", "secret", "key" or "auth" ("token=", "password=",
/// "api_key="). Such values are used by providers that take a token in the URL
/// in place of Basic credentials. Everything else (the host name, the
/// addresses) is shown as it is sent.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/url.h"

namespace platform {

/// `query` (without the "?") with the value of every parameter that looks
/// like a secret written as "***"; the separators and other parameters stay.
std::string MaskSecretQueryValues(std::string_view query);

/// The request target as sent (Url::RequestTarget), its query masked.
std::string RequestTargetForDisplay(const Url& url);

/// scheme "://" host [":" port] and the masked request target.
std::string UrlForDisplay(const Url& url);

}  // namespace platform
