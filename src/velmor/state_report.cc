#include "velmor/state_report.h"

#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/text_encoding.h"
#include "velmor/run_update.h"
#include "velmor/state_rules.h"
#include "velmor/state_store.h"

namespace velmor {

namespace {

std::string HostPrefix(size_t index, std::string_view host_name) {
  return "Host" + std::to_string(index) + " " + std::string(host_name) + ": ";
}

std::string Quoted(std::string_view word) {
  std::string quoted = "\"";
  quoted.append(word);
  quoted += '"';
  return quoted;
}

// The line of `velmor --status` for a host with `record`.
std::string StatusLine(size_t index, std::string_view host_name, const HostRecord* record,
                       int64_t now) {
  std::string line = HostPrefix(index, host_name);
  if (record == nullptr) return line + "nothing recorded for its present settings";
  if (record->answer == kCurrentAnswer) {
    return line + "seen current at " + LocalTimeText(record->time) + ", nothing sent";
  }
  line += "sent " + AddressesText(record->sent_ipv4, record->sent_ipv6) + " at " +
          LocalTimeText(record->time) + ", answer " + Quoted(record->answer);
  if (record->rule == HostRule::kHold) {
    line += "; held until its settings change or Force=1";
  } else if (record->rule == HostRule::kBackOff && now < record->rule_end) {
    line += "; no request before " + LocalTimeText(record->rule_end);
  } else if (record->rule == HostRule::kNoRepeat && now < record->rule_end) {
    line += "; not sent again before " + LocalTimeText(record->rule_end);
  }
  return line;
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
         LocalTimeText(record.time) + "; no request before " + LocalTimeText(record.rule_end);
}

std::string NoRepeatLine(size_t index, std::string_view host_name, const HostRecord& record,
                         std::string_view dns_addresses) {
  return HostPrefix(index, host_name) + Quoted(record.answer) + " for " +
         AddressesText(record.sent_ipv4, record.sent_ipv6) + " at " +
         LocalTimeText(record.time) + " though the DNS server gives " +
         std::string(dns_addresses) + "; not sent again before " +
         LocalTimeText(record.rule_end);
}

std::string RefreshLine(size_t index, std::string_view host_name, const HostRecord& record,
                        int32_t refresh_days) {
  return HostPrefix(index, host_name) + "last update at " + LocalTimeText(record.time) +
         " is older than RefreshDays=" + std::to_string(refresh_days) +
         "; sent once to keep the host";
}

int ShowStateStatus(const UpdateSettings& settings, const HostEntries& hosts,
                    const platform::FileLocation& state_file, int64_t now) {
  if (!settings.keep_state) {
    platform::WriteConsoleLine("State=0: no state is kept for these hosts");
    return 0;
  }
  StateDocument document;
  if (const std::optional<std::string> reason = ReadStateFile(state_file, &document)) {
    ReportDiagnostic("cannot read the state file '" + state_file.path + "': " + *reason);
    return kExitSettingsIncomplete;
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    platform::WriteConsoleLine(
        StatusLine(i, hosts.host_names[i], FindHostRecord(document, hosts, i), now));
  }
  return 0;
}

}  // namespace velmor
