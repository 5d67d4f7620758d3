#include "velmor/host_walk.h"

#include "u_tools/dns_lookup.h"
#include "velmor/host_update.h"

namespace velmor {

void WalkHosts(RunState& run) {
  u_tools::DnsLookup dns(run.settings.dns_server);  // one per run: its name is resolved once
  for (size_t i = 0; i < run.hosts.size(); ++i) {
    const std::string& host_name = run.hosts.host_names[i];
    bool current = true;
    if (run.ManagesIPv4()) {
      run.host_dns_address = dns.LookupHostAddress(host_name);
      current = run.host_dns_address == run.public_address;
    }
    if (run.ManagesIPv6()) {
      run.host_dns_ipv6_address = dns.LookupHostIPv6Address(host_name);
      current = current && run.host_dns_ipv6_address == run.public_ipv6_address;
    }
    if (!current || run.settings.force) {
      // The check of a hold or back-off on the host, once kept, goes here.
      if (run.dry_run) {
        ShowUpdateRequest(run, i);
      } else {
        UpdateHost(run, i);
      }
    } else {
      ReportLine(run, "Host" + std::to_string(i) + ": IP = Own public IP - No update needed");
      run.RecordOutcome(1);
    }
  }
}

}  // namespace velmor
