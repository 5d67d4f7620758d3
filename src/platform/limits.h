/// Every bound that the program puts on outside input, with its reason.
#pragma once

#include <chrono>
#include <cstddef>

namespace platform::limits {

// HTTP answers -------------------------------------------------------------

/// Longest status or header line, without its line end. A longer one raises
/// EIdReadLnMaxLineLengthExceeded.
inline constexpr size_t kHttpMaxLineLength = 16384;

/// Largest header section of one answer (all lines of it, interim 100 answers
/// included). The update protocol's answers are a few hundred octets; a server
/// that sends more is broken or hostile and must not grow our memory.
inline constexpr size_t kHttpMaxHeaderBytes = 1024 * 1024;

/// Largest body of the public-address answer, delivered or dropped. An IPv4
/// address is at most 15 characters and an IPv6 one 45; the rest is room for a
/// short error page. The address goes to the console, the log and every update
/// request, so a larger one is refused.
inline constexpr size_t kPublicAddressMaxBodyBytes = 4096;

/// Largest body of a provider's answer, delivered or dropped. The answer is a
/// status word and an address; it reaches the console and the log once per
/// host, so this leaves room for a provider's error page and no more.
inline constexpr size_t kProviderAnswerMaxBodyBytes = 64 * 1024;

/// The chunk-size lines, the line ends after chunk data and the trailer lines
/// of one chunked body, together. A chunk carries at least one octet, and its
/// smallest framing is five octets ("1" and CR LF before the data, CR LF after
/// it), so a body within the largest body bound arrives in chunks of any size.
inline constexpr size_t kHttpMaxChunkFramingBytes = 1024 * 1024;
static_assert(kHttpMaxChunkFramingBytes >= 5 * kProviderAnswerMaxBodyBytes + kHttpMaxLineLength);

/// Waiting for a TCP connection (and the TLS handshake) to be set up.
inline constexpr std::chrono::milliseconds kHttpConnectTimeout{15000};

/// Waiting without any progress while sending or reading.
inline constexpr std::chrono::milliseconds kHttpIoTimeout{30000};

/// One request and its whole answer, however slowly the server keeps sending:
/// a server that trickles one octet at a time cannot hold the run for days.
inline constexpr std::chrono::milliseconds kHttpExchangeTimeout{120000};

/// Reading a body that is only dropped or only shown (a status error, a 401
/// read as an answer): the status has decided by then, so a body that stalls
/// only closes the connection.
inline constexpr std::chrono::milliseconds kHttpUnneededBodyTimeout{5000};

// Cookies ------------------------------------------------------------------

/// Longest Set-Cookie value taken; a longer one is ignored.
inline constexpr size_t kCookieMaxLineLength = 8192;

/// Cookies one client keeps; the oldest is dropped when a new one arrives.
inline constexpr size_t kCookieMaxCount = 150;

// DNS ----------------------------------------------------------------------

/// Largest reply datagram read.
inline constexpr size_t kDnsMaxReplyBytes = 8192;

/// One wait for the reply, no retransmission.
inline constexpr std::chrono::milliseconds kDnsReplyTimeout{5000};

/// Resolving the DNS server's name (once per run), as long as a connect may take.
inline constexpr std::chrono::milliseconds kNameResolveTimeout = kHttpConnectTimeout;

/// Longest label and longest name, RFC 1035 section 2.3.4.
inline constexpr size_t kDnsMaxLabelLength = 63;
inline constexpr size_t kDnsMaxNameLength = 255;

/// Compression pointers followed while one name is expanded. Pointers must go
/// strictly backwards, which already rules out loops; this caps the work.
inline constexpr size_t kDnsMaxPointerJumps = 128;

// Configuration file -------------------------------------------------------

/// Longest value read, in characters; a longer value yields its first 2047.
inline constexpr size_t kProfileMaxValueLength = 2047;

/// Largest configuration file read. A real file is a few kilobytes.
inline constexpr size_t kProfileMaxFileBytes = 16 * 1024 * 1024;

// Run log ------------------------------------------------------------------

/// Longest log path accepted, in characters; a longer one is refused as error 3.
inline constexpr size_t kLogMaxPathLength = 259;

}  // namespace platform::limits
