/// AWS Signature Version 4 over a request held in memory: the canonical
/// request, the string to sign, the signature and the Authorization header
/// value. Pure; never fails, never reads outside its inputs.
///
/// The caller sends exactly what was signed: the path and the query as
/// SigV4Path and SigV4Query write them, every signed header with the value
/// given here, and the payload octets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

/// A query parameter or a header line: a name and its value, as the caller
/// means them (not yet encoded).
using SigV4Field = std::pair<std::string, std::string>;

struct SigV4Request {
  std::string method;                // "GET", "POST"
  std::string path;                  // decoded, starting with "/"
  std::vector<SigV4Field> query;     // decoded names and values, in any order
  std::vector<SigV4Field> headers;   // every header to sign, "host" and "x-amz-date" among them
  std::string payload;               // the body octets ("" without a body)
};

struct SigV4Key {
  std::string access_key_id;
  std::string secret_access_key;
  std::string region;   // "us-east-1"
  std::string service;  // "route53"
};

struct SigV4Signature {
  std::string canonical_request;
  std::string string_to_sign;
  std::string signature;      // 64 lower-case hexadecimal digits
  std::string authorization;  // the Authorization header's value
};

/// The signature of `request` at `amz_date` ("YYYYMMDDTHHMMSSZ", UTC; its
/// first eight characters are the date of the credential scope), which the
/// request must carry as its "x-amz-date" header.
SigV4Signature SignV4(const SigV4Request& request, const SigV4Key& key,
                      std::string_view amz_date);

/// The path as the canonical request and the request line hold it: dot
/// segments and empty segments removed (a final "/" kept), each segment
/// percent-encoded (every octet but ASCII letters, digits, "-", ".", "_" and
/// "~" as "%" and two upper-case hexadecimal digits).
std::string SigV4Path(std::string_view path);

/// The query as the canonical request and the request line hold it: each name
/// and value percent-encoded as in SigV4Path, the pairs sorted by name and
/// then by value, joined with "&".
std::string SigV4Query(const std::vector<SigV4Field>& query);

/// The "x-amz-date" value of `utc_seconds` (seconds since 1970 UTC), e.g.
/// "20150830T123600Z".
std::string AmzDate(int64_t utc_seconds);

}  // namespace platform
