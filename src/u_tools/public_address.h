/// The public address of the network this machine runs in, as a web service
/// reports it.
#pragma once

#include <string>

namespace u_tools {

/// GETs `url` with a fresh client and returns the whole body, converted from
/// Windows-1252 octets, exactly as received (nothing is trimmed or checked).
/// Raises the HTTP client's errors.
std::string FetchUrlText(const std::string& url);

}  // namespace u_tools
