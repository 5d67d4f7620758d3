#include "velmor/host_walk.h"

#include "u_tools/dns_lookup.h"
#include "velmor/host_update.h"

namespace velmor {

void WalkHosts(RunState& run) {
  u_tools::DnsLookup dns(run.settings.dns_server);  // one per run: its name is resolved once
  for (size_t i = 0; i < run.hosts.size(); ++i) {
    const std::string& host_name = run.hosts.host_names[i];
    ReportMissingIPv6Placeholder(run, i);
    if (run.ManagesIPv6() && !ChooseHostIPv6Address(run, i)) continue;
    bool current = true;
    if (run.ManagesIPv4()) {
      run.host_dns_address = dns.LookupHostAddress(host_name);
      current = run.host_dns_address == run.public_address;
    }
    if (run.ManagesIPv6()) {
      run.host_dns_ipv6_address = dns.LookupHostIPv6Address(host_name);
      current = current && run.host_dns_ipv6_address == run.host_ipv6_address;
    }
    if (!current || run.settings.force) {
      UpdateHost(run, i);
    } else {
      ReportLine(run, "Host" + std::to_string(i) + ": IP = Own public IP - No update needed");
      run.RecordOutcome(1);
    }
  }
}

}  // namespace velmor
