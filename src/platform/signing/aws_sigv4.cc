#include "platform/signing/aws_sigv4.h"

#include <algorithm>
#include <chrono>

#include "platform/crypto/hmac_sha256.h"
#include "platform/crypto/sha256.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

// Every octet but the unreserved ones as "%" and two upper-case hexadecimal
// digits, as the canonical request writes its path segments and query.
std::string UriEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      AppendHexOctet(out, c, HexLetters::kUpper);
    }
  }
  return out;
}

// A header value as signed: blanks at either end removed, and each run of
// blanks inside it written as one space.
std::string CanonicalHeaderValue(std::string_view value) {
  value = TrimBlanks(value);
  std::string out;
  out.reserve(value.size());
  bool in_blanks = false;
  for (char c : value) {
    if (IsBlank(c)) {
      in_blanks = true;
      continue;
    }
    if (in_blanks) out += ' ';
    in_blanks = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string SigV4Path(std::string_view path) {
  std::vector<std::string_view> segments;
  const bool ends_with_slash = path.size() > 1 && path.back() == '/';
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (std::string_view segment : segments) out += "/" + UriEncode(segment);
  if (out.empty() || ends_with_slash) out += '/';
  return out;
}

std::string SigV4Query(const std::vector<SigV4Field>& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const SigV4Field& field : query) {
    encoded.emplace_back(UriEncode(field.first), UriEncode(field.second));
  }
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name + "=" + value;
  }
  return out;
}

std::string AmzDate(int64_t utc_seconds) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{utc_seconds}};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{moment - day};
  return ZeroPadded(static_cast<int>(date.year()), 4) +
         ZeroPadded(static_cast<unsigned>(date.month()), 2) +
         ZeroPadded(static_cast<unsigned>(date.day()), 2) + "T" +
         ZeroPadded(time.hours().count(), 2) + ZeroPadded(time.minutes().count(), 2) +
         ZeroPadded(time.seconds().count(), 2) + "Z";
}

SigV4Signature SignV4(const SigV4Request& request, const SigV4Key& key,
                      std::string_view amz_date) {
  // Header names compare and sort in lower case; a name given twice is signed
  // once, with its values joined by "," in the order given.
  std::vector<std::pair<std::string, std::string>> headers;
  for (const SigV4Field& field : request.headers) {
    const std::string name = AsciiLower(field.first);
    const std::string value = CanonicalHeaderValue(field.second);
    auto same = std::find_if(headers.begin(), headers.end(),
                             [&](const auto& header) { return header.first == name; });
    if (same != headers.end()) {
      same->second += "," + value;
    } else {
      headers.emplace_back(name, value);
    }
  }
  std::sort(headers.begin(), headers.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string canonical_headers;
  std::string signed_headers;
  for (const auto& [name, value] : headers) {
    canonical_headers += name + ":" + value + "\n";
    if (!signed_headers.empty()) signed_headers += ';';
    signed_headers += name;
  }

  SigV4Signature out;
  out.canonical_request = request.method + "\n" + SigV4Path(request.path) + "\n" +
                          SigV4Query(request.query) + "\n" + canonical_headers + "\n" +
                          signed_headers + "\n" + HexOf(Sha256(request.payload));

  const std::string_view date = amz_date.substr(0, 8);
  const std::string scope =
      std::string(date) + "/" + key.region + "/" + key.service + "/aws4_request";
  out.string_to_sign = std::string(kAlgorithm) + "\n" + std::string(amz_date) + "\n" + scope +
                       "\n" + HexOf(Sha256(out.canonical_request));

  const Sha256Digest date_key = HmacSha256("AWS4" + key.secret_access_key, date);
  const Sha256Digest region_key = HmacSha256(AsOctets(date_key), key.region);
  const Sha256Digest service_key = HmacSha256(AsOctets(region_key), key.service);
  const Sha256Digest signing_key = HmacSha256(AsOctets(service_key), "aws4_request");
  out.signature = HexOf(HmacSha256(AsOctets(signing_key), out.string_to_sign));

  out.authorization = std::string(kAlgorithm) + " Credential=" + key.access_key_id + "/" + scope +
                      ", SignedHeaders=" + signed_headers + ", Signature=" + out.signature;
  return out;
}

}  // namespace platform
