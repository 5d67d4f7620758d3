#include "velmor/state_report.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/error.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/os/file_lock.h"
#include "platform/os/files.h"
#include "platform/text_encoding.h"
#include "velmor/run_update.h"
#include "velmor/state_rules.h"
#include "velmor/state_store.h"

namespace velmor {

namespace {

// How long --forget waits for a run that is writing the state.
constexpr std::chrono::milliseconds kForgetLockWait{10000};

std::string HostPrefix(size_t index, std::string_view host_name) {
  return "Host" + std::to_string(index) + " " + std::string(host_name) + ": ";
}

std::string Quoted(std::string_view word) {
  std::string quoted = "\"";
  quoted.append(word);
  quoted += '"';
  return quoted;
}

// What `record` says, judged at `now`: "sent 203.0.113.7 at ..., answer
// "badauth"; held until its settings change or Force=1".
std::string RecordText(const HostRecord* record, int64_t now) {
  if (record == nullptr) return "nothing recorded for its present settings";
  if (record->answer == kCurrentAnswer) {
    return "seen current at " + LocalTimeText(record->time) + ", nothing sent";
  }
  std::string line;
  line += "sent " + AddressesText(record->sent_ipv4, record->sent_ipv6) + " at " +
          LocalTimeText(record->time) + ", answer " + Quoted(record->answer);
  if (record->rule == HostRule::kHold) {
    line += "; held until its settings change or Force=1";
  } else if (record->rule == HostRule::kBackOff && record->time <= now &&
             now < BackOffEnd(*record)) {
    line += "; no request before " + LocalTimeText(BackOffEnd(*record));
  } else if (record->rule == HostRule::kNoRepeat && record->time <= now) {
    line += "; not sent again while the public address stays " +
            AddressesText(record->sent_ipv4, record->sent_ipv6);
  }
  return line;
}

// The line of `velmor --status` for a host with `record`.
std::string StatusLine(size_t index, std::string_view host_name, const HostRecord* record,
                       int64_t now) {
  return HostPrefix(index, host_name) + RecordText(record, now);
}

}  // namespace

std::string LocalTimeText(int64_t utc_seconds) {
  const platform::LocalTime local = platform::LocalTimeAt(utc_seconds);
  using platform::ZeroPadded;
  return ZeroPadded(local.day, 2) + "." + ZeroPadded(local.month, 2) + "." +
         std::to_string(local.year) + " " + ZeroPadded(local.hour, 2) + ":" +
         ZeroPadded(local.minute, 2);
}

std::string AddressesText(std::string_view ipv4, std::string_view ipv6) {
  if (ipv4.empty()) return std::string(ipv6);
  if (ipv6.empty()) return std::string(ipv4);
  return std::string(ipv4) + " and " + std::string(ipv6);
}

std::string HeldLine(size_t index, std::string_view host_name, const HostRecord& record) {
  return HostPrefix(index, host_name) + "held since " + LocalTimeText(record.time) + " after " +
         Quoted(record.answer) + "; change its settings or set Force=1 to send again";
}

std::string BackedOffLine(size_t index, std::string_view host_name, const HostRecord& record) {
  return HostPrefix(index, host_name) + "backing off after " + Quoted(record.answer) + " at " +
         LocalTimeText(record.time) + "; no request before " + LocalTimeText(BackOffEnd(record));
}

std::string NoRepeatLine(size_t index, std::string_view host_name, const HostRecord& record,
                         std::string_view dns_addresses) {
  const std::string sent = AddressesText(record.sent_ipv4, record.sent_ipv6);
  return HostPrefix(index, host_name) + Quoted(record.answer) + " for " + sent + " at " +
         LocalTimeText(record.time) + " though the DNS server gives " +
         std::string(dns_addresses) + "; not sent again while the public address stays " +
         sent + "; the DNS server may answer from a stale cache or a local view: set " +
         "DNSAuthoritative=1 or use another DNSServer";
}

std::string PropagatingLine(size_t index, std::string_view host_name, const HostRecord& record) {
  return HostPrefix(index, host_name) + "sent " +
         AddressesText(record.sent_ipv4, record.sent_ipv6) + " at " +
         LocalTimeText(record.time) + "; DNS still shows the address from before (TTL " +
         std::to_string(std::min<int64_t>(record.dns_ttl, kMaxPropagationSeconds)) + " s)";
}

std::string RefreshLine(size_t index, std::string_view host_name, const HostRecord& record,
                        int32_t refresh_days) {
  return HostPrefix(index, host_name) + "last update at " + LocalTimeText(record.time) +
         " is older than RefreshDays=" + std::to_string(refresh_days) +
         "; sent once to keep the host";
}

int ShowStateStatus(const UpdateSettings& settings, const HostEntries& hosts,
                    const platform::FileLocation& config_file, const platform::Directory& home,
                    int64_t now) {
  if (!settings.keep_state) {
    platform::WriteConsoleLine("State=0: no state is kept for these hosts");
    return 0;
  }
  if (hosts.size() == 0) {
    platform::WriteConsoleLine("No host is configured in " + config_file.path +
                               ", so velmor.state holds nothing for it");
    return 0;
  }
  const StateView view = ReadStateView(home);
  if (view.unusable) {
    ReportDiagnostic(view.unreadable);
    return kExitSettingsIncomplete;
  }
  if (!view.skipped.empty()) ReportDiagnostic(view.skipped);
  for (size_t i = 0; i < hosts.size(); ++i) {
    platform::WriteConsoleLine(StatusLine(i, hosts.host_names[i], view.Find(hosts, i), now));
  }
  return 0;
}

int ForgetHost(const platform::Directory& home, std::string_view host_name, int64_t now) {
  const platform::FileLocation file = home.File(kStateFileName);
  platform::DirectoryLock lock;
  if (const std::optional<std::string> reason =
          lock.Acquire(home, home.File(kStateLockFileName).path, kForgetLockWait)) {
    ReportDiagnostic("the state file '" + file.path + "' was not changed: " + *reason);
    return kExitSettingsIncomplete;
  }
  StateView view = ReadStateView(home);
  if (view.unusable) {
    ReportDiagnostic(view.unreadable);
    return kExitSettingsIncomplete;
  }
  if (!view.skipped.empty()) ReportDiagnostic(view.skipped);
  std::vector<HostRecord>& records = view.document.records;
  std::vector<std::string> removed;
  std::erase_if(records, [&](const HostRecord& record) {
    if (!platform::EqualsIgnoringAsciiCase(record.host_name, host_name)) return false;
    removed.push_back("removed from " + file.path + ": " + std::string(host_name) + ", " +
                      RecordText(&record, now));
    return true;
  });
  if (removed.empty()) {
    platform::WriteConsoleLine(file.path + " holds nothing for " + std::string(host_name));
    return kExitNothingToDo;
  }
  try {
    platform::WriteWholeFile(file, FormatStateFile(view.document),
                             platform::NewFileAccess::kAsFolder);
  } catch (const platform::Error& error) {
    ReportDiagnostic(error.message() + " (the state file)");
    return kExitSettingsIncomplete;
  }
  for (const std::string& line : removed) platform::WriteConsoleLine(line);
  return 0;
}

}  // namespace velmor
