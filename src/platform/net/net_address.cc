#include "platform/net/net_address.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/error.h"
#include "platform/os/run_end.h"

namespace platform {

std::optional<IpAddress> ParseDottedIPv4(std::string_view text) {
  IpAddress address;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || value > 255) return std::nullopt;
    address.bytes[part] = static_cast<uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return address;
}

namespace {

std::string FormatDottedIPv4(const uint8_t* octets) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(octets[i]);
  }
  return text;
}

bool IsIPv4Mapped(const IpAddress& address) {
  for (int i = 0; i < 10; ++i) {
    if (address.bytes[i] != 0) return false;
  }
  return address.bytes[10] == 0xFF && address.bytes[11] == 0xFF;
}

void AppendHexGroup(std::string& text, unsigned value) {
  static const char kHex[] = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    unsigned digit = (value >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      text += kHex[digit];
      started = true;
    }
  }
}

NameLookup current_lookup = SystemNameLookup;

// How often the wait for the resolver's thread looks at the run's end.
constexpr std::chrono::milliseconds kStopCheckSlice{100};

// What the lookup thread hands back; shared, so that a thread left behind at
// the deadline still has somewhere to write.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::vector<IpAddress> found;
  std::exception_ptr failure;
};

}  // namespace

std::string FormatIpAddress(const IpAddress& address) {
  if (!address.is_v6) return FormatDottedIPv4(address.bytes.data());
  if (IsIPv4Mapped(address)) return "::ffff:" + FormatDottedIPv4(address.bytes.data() + 12);

  unsigned groups[8];
  for (int i = 0; i < 8; ++i) {
    groups[i] = (unsigned{address.bytes[i * 2]} << 8) | address.bytes[i * 2 + 1];
  }
  // The longest run of zero groups; a single zero group is never shortened.
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int run_start = i;
    while (i < 8 && groups[i] == 0) ++i;
    if (i - run_start > best_length) {
      best_start = run_start;
      best_length = i - run_start;
    }
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && !text.ends_with(':')) text += ':';
    AppendHexGroup(text, groups[i]);
  }
  return text;
}

NameLookup ReplaceNameLookup(NameLookup lookup) { return std::exchange(current_lookup, lookup); }

IpAddress ResolveHost(const std::string& host, AddressFamily family,
                      std::chrono::steady_clock::time_point deadline) {
  RaiseIfRunEnded();  // no new lookup once the run has ended
  std::optional<IpAddress> literal =
      family == AddressFamily::kIPv4 ? ParseDottedIPv4(host) : ParseIPv6(host);
  if (literal) return *literal;
  // A name with an embedded NUL cannot be looked up as written.
  if (host.empty() || host.find('\0') != std::string::npos) throw HostNotFoundError();

  // The system's resolver has no time-out of its own that we could set, so it
  // runs on a thread that the wait below may leave behind.
  auto pending = std::make_shared<PendingLookup>();
  try {
    std::thread([pending, host, family, lookup = current_lookup] {
      std::vector<IpAddress> found;
      std::exception_ptr failure;
      try {
        found = lookup(host, family);
      } catch (...) {
        failure = std::current_exception();  // handed to the waiting caller
      }
      std::lock_guard<std::mutex> lock(pending->mutex);
      pending->found = std::move(found);
      pending->failure = failure;
      pending->done = true;
      pending->finished.notify_one();
    }).detach();
  } catch (const std::system_error& error) {
    throw SocketError(error.code().value(), error.code().message());
  }

  // In slices: a stop comes from a signal handler or another thread, which
  // cannot wake the condition variable.
  const std::chrono::steady_clock::time_point end = WaitEnd(deadline);
  std::unique_lock<std::mutex> lock(pending->mutex);
  while (!pending->finished.wait_until(
      lock, std::min(end, std::chrono::steady_clock::now() + kStopCheckSlice),
      [&] { return pending->done; })) {
    RaiseIfRunEnded();
    if (std::chrono::steady_clock::now() >= end) throw HostNotFoundError();
  }
  if (pending->failure) std::rethrow_exception(pending->failure);
  if (pending->found.empty()) throw HostNotFoundError();
  return pending->found.front();
}

}  // namespace platform
