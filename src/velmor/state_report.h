/// The lines that tell the user what the state file made a run do, and the
/// listing of `velmor --status`. Times are shown in local time as
/// "dd.mm.yyyy hh:nn".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/files.h"
#include "velmor/settings.h"
#include "velmor/state_file.h"

namespace velmor {

/// "20.12.2026 18:05" for a moment in UTC seconds, in the local time zone.
std::string LocalTimeText(int64_t utc_seconds);

/// "Host0 myhost.example.com: held since 20.12.2026 18:05 after "badauth";
/// change its settings or set Force=1 to send again"
std::string HeldLine(size_t index, std::string_view host_name, const HostRecord& record);

/// "Host0 ...: backing off after "911" at 20.12.2026 18:05; no request
/// before 20.12.2026 18:35"
std::string BackedOffLine(size_t index, std::string_view host_name, const HostRecord& record);

/// "Host0 ...: "nochg" for 203.0.113.7 at 20.12.2026 18:05 though the DNS
/// server gives 198.51.100.1; not sent again before 21.12.2026 18:05"
std::string NoRepeatLine(size_t index, std::string_view host_name, const HostRecord& record,
                         std::string_view dns_addresses);

/// "Host0 ...: last update at 18.12.2026 18:05 is older than RefreshDays=1;
/// sent once to keep the host"
std::string RefreshLine(size_t index, std::string_view host_name, const HostRecord& record,
                        int32_t refresh_days);

/// "A" or "A and B" for the addresses of the families in use.
std::string AddressesText(std::string_view ipv4, std::string_view ipv6);

/// Writes one line per host in `hosts` to standard output: what velmor.state
/// at `state_file` records for its present settings, judged at `now`. No
/// secret is shown. Returns the exit code: 0, or 9 when the state file
/// cannot be read (standard error says why).
int ShowStateStatus(const UpdateSettings& settings, const HostEntries& hosts,
                    const platform::FileLocation& state_file, int64_t now);

}  // namespace velmor
