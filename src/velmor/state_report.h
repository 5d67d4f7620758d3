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
/// server gives 198.51.100.1; not sent again while the public address stays
/// 203.0.113.7; the DNS server may answer from a stale cache or a local view:
/// set DNSAuthoritative=1 or use another DNSServer"
std::string NoRepeatLine(size_t index, std::string_view host_name, const HostRecord& record,
                         std::string_view dns_addresses);

/// "Host0 ...: sent 203.0.113.7 at 20.12.2026 18:05; DNS still shows the
/// address from before (TTL 300 s)"
std::string PropagatingLine(size_t index, std::string_view host_name, const HostRecord& record);

/// "Host0 ...: last update at 18.12.2026 18:05 is older than RefreshDays=1;
/// sent once to keep the host"
std::string RefreshLine(size_t index, std::string_view host_name, const HostRecord& record,
                        int32_t refresh_days);

/// "A" or "A and B" for the addresses of the families in use.
std::string AddressesText(std::string_view ipv4, std::string_view ipv6);

/// Writes one line per host in `hosts` (of `config_file`) to standard
/// output: what velmor.state in `home` records for its present settings,
/// judged at `now`, or one line saying that no host is configured. No secret
/// is shown. Lines of the file that cannot be read give one line on standard
/// error; the others are shown. Returns the exit code: 0, or 9 when the state
/// file cannot be read at all (standard error says why).
int ShowStateStatus(const UpdateSettings& settings, const HostEntries& hosts,
                    const platform::FileLocation& config_file, const platform::Directory& home,
                    int64_t now);

/// `velmor --forget HOST`: removes every entry of `host_name` (ASCII letters
/// compared without case) from velmor.state in `home`, under the state's
/// lock, and writes one line per entry removed. Returns 0, or 1 when there
/// was none; 9 when the file cannot be read or written (standard error says
/// why).
int ForgetHost(const platform::Directory& home, std::string_view host_name, int64_t now);

}  // namespace velmor
