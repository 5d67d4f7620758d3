#include "u_tools/dns_lookup.h"

#include <deque>
#include <exception>
#include <map>
#include <set>

#include "platform/error.h"
#include "platform/net/address_reach.h"
#include "platform/net/net_address.h"
#include "platform/os/run_end.h"
#include "platform/text_encoding.h"

namespace u_tools {

namespace dns = platform::dns;
using platform::DnsReply;
using platform::Error;
using platform::IpAddress;

namespace {

// The most servers of one zone that are asked.
constexpr size_t kMaxZoneServers = 8;
// The most referrals to a zone further down that one question follows.
constexpr size_t kMaxReferrals = 8;

// `name` in ASCII lower case without a final ".": the form zones are kept by.
std::string Lower(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return platform::AsciiLower(name);
}

// "b.example.org" for "a.b.example.org"; "" for a name of one label.
std::string Parent(const std::string& name) {
  size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// `suffix` is `name` or one of its parents (both lower-case).
bool IsWithin(const std::string& name, const std::string& suffix) {
  if (suffix.empty()) return true;
  if (name.size() < suffix.size() || !name.ends_with(suffix)) return false;
  return name.size() == suffix.size() || name[name.size() - suffix.size() - 1] == '.';
}

HostAddress AddressIn(const std::vector<dns::Record>& records, const std::string& name,
                      uint16_t type) {
  dns::AddressResult found = type == dns::kTypeAaaa ? dns::FindHostIPv6Address(records, name)
                                                    : dns::FindHostAddress(records, name);
  if (found.error) throw Error(platform::kind::kDnsResolver, *found.error);
  return {found.address, found.ttl};
}

HostAddress NoAddress(uint16_t type) { return {type == dns::kTypeAaaa ? "::" : "0.0.0.0", {}}; }

Error ZoneError(const std::string& text) { return Error(platform::kind::kDnsResolver, text); }

}  // namespace

namespace {

struct Zone {
  std::string name;
  std::vector<IpAddress> servers;
};

struct Pending {
  std::string name;
  uint16_t type = 0;
  platform::DnsQuestion question;
  std::shared_ptr<Zone> zone;  // with DNSAuthoritative
  size_t server = 0;                 // the zone server asked
  std::exception_ptr failure;        // raised when the reply is taken
};

}  // namespace

struct DnsLookup::Impl {
  Impl(std::string dns_server, DnsLookupOptions given)
      : client(std::move(dns_server), given.port, given.tls_name, given.wait),
        options(std::move(given)) {}

  Pending Start(const std::string& name, uint16_t type);
  DnsReply Finish(Pending& pending);
  DnsReply AskZoneServers(Pending& pending);
  size_t NextServer(const Zone& zone, size_t from) const;
  std::shared_ptr<Zone> MakeZone(const std::string& zone_name,
                                 const std::vector<dns::Record>& records, dns::Section section);
  const Zone& ZoneOf(const std::string& host_name);
  void TopUp(size_t limit);
  HostAddress Lookup(const std::string& host_name, uint16_t type);

  platform::DnsClient client;
  DnsLookupOptions options;
  std::vector<PlannedQuestion> plan;
  size_t next_planned = 0;
  std::deque<Pending> in_flight;
  std::map<std::string, std::shared_ptr<Zone>> zones;  // by lower-case name
  std::set<std::string> silent_servers;                // zone servers that did not answer
  std::exception_ptr planned_failure;  // of the first question sent ahead that failed
};

DnsLookup::DnsLookup(std::string dns_server, uint16_t port)
    : DnsLookup(std::move(dns_server), DnsLookupOptions{port, "", false, 53,
                                                        platform::limits::kDnsReplyTimeout}) {}

DnsLookup::DnsLookup(std::string dns_server, DnsLookupOptions options)
    : impl_(std::make_unique<Impl>(std::move(dns_server), std::move(options))) {}

DnsLookup::~DnsLookup() = default;

void DnsLookup::Plan(std::vector<PlannedQuestion> questions) {
  impl_->plan = std::move(questions);
  impl_->next_planned = 0;
  impl_->in_flight.clear();
  impl_->planned_failure = nullptr;
  impl_->TopUp(kMaxQuestionsInFlight);
}

HostAddress DnsLookup::Lookup(const std::string& host_name, uint16_t type) {
  return impl_->Lookup(host_name, type);
}

// Once a question sent ahead has failed, the walk ends at its host at the
// latest, so the later ones are not sent at all: they take the same failure
// (a server that does not answer is then not waited for once per host).
void DnsLookup::Impl::TopUp(size_t limit) {
  while (in_flight.size() < limit && next_planned < plan.size()) {
    const PlannedQuestion& next = plan[next_planned++];
    if (planned_failure) {
      Pending failed;
      failed.name = next.host_name;
      failed.type = next.type;
      failed.failure = planned_failure;
      in_flight.push_back(std::move(failed));
      continue;
    }
    in_flight.push_back(Start(next.host_name, next.type));
    planned_failure = in_flight.back().failure;
  }
}

Pending DnsLookup::Impl::Start(const std::string& name, uint16_t type) {
  Pending pending;
  pending.name = name;
  pending.type = type;
  try {
    if (!options.authoritative) {
      pending.question = client.Send(name, type);
      return pending;
    }
    // Checked before any discovery, so a name that cannot be asked for asks
    // nothing.
    if (dns::BuildQuery(0, name, type).error) {
      throw Error(platform::kind::kDnsResolver, dns::kInvalidHostNameMessage);
    }
    // Zones are kept for the run, so the pointer stays valid.
    const Zone& zone = ZoneOf(name);
    pending.zone = zones.at(Lower(zone.name));
    pending.server = NextServer(zone, 0);
    if (pending.server == zone.servers.size()) {
      throw Error(platform::kind::kDnsResolver, dns::kTimedOutMessage);
    }
    pending.question = client.SendTo(zone.servers[pending.server], options.zone_server_port,
                                      name, type, dns::kNoRecursionFlags);
  } catch (...) {
    pending.failure = std::current_exception();
  }
  return pending;
}

DnsReply DnsLookup::Impl::Finish(Pending& pending) {
  if (pending.failure) std::rethrow_exception(pending.failure);
  if (!pending.zone) return client.Receive(pending.question);
  return AskZoneServers(pending);
}

// The first server of `zone` from `from` on that has not been silent in this
// run; the number of servers when there is none.
size_t DnsLookup::Impl::NextServer(const Zone& zone, size_t from) const {
  while (from < zone.servers.size() &&
         silent_servers.contains(platform::FormatIpAddress(zone.servers[from]))) {
    ++from;
  }
  return from;
}

// The zone's servers one after another, from the one the question went to,
// until one gives an authoritative answer; a server that stays silent is not
// asked again in this run. A referral (no AA, NS records in the authority
// section for a zone below this one that holds the name) moves the question
// to that zone's servers. When none answers, the last one's failure raises.
DnsReply DnsLookup::Impl::AskZoneServers(Pending& pending) {
  const std::string name = Lower(pending.name);
  size_t referrals = 0;
  for (;;) {
    std::exception_ptr failure;
    std::shared_ptr<Zone> below;
    try {
      DnsReply reply = client.Receive(pending.question);
      if ((reply.flags & dns::kFlagAuthoritative) != 0) return reply;
      for (const dns::Record& record : reply.records) {
        const std::string owner = Lower(record.owner);
        if (record.section == dns::Section::kAuthority && record.type == dns::kTypeNs &&
            owner.size() > pending.zone->name.size() && IsWithin(owner, pending.zone->name) &&
            IsWithin(name, owner)) {
          auto known = zones.find(owner);
          below = known != zones.end() ? known->second
                                       : MakeZone(owner, reply.records, dns::Section::kAuthority);
          break;
        }
      }
      failure = std::make_exception_ptr(
          ZoneError("No authoritative answer for " + pending.name + " from the servers of " +
                    pending.zone->name));
    } catch (const Error& error) {
      if (error.message() == dns::kTimedOutMessage) {
        silent_servers.insert(platform::FormatIpAddress(pending.zone->servers[pending.server]));
      }
      failure = std::current_exception();
    }
    if (below && ++referrals <= kMaxReferrals) {
      pending.zone = below;
      pending.server = NextServer(*below, 0);
    } else {
      pending.server = NextServer(*pending.zone, pending.server + 1);
    }
    if (pending.server >= pending.zone->servers.size()) std::rethrow_exception(failure);
    pending.question = client.SendTo(pending.zone->servers[pending.server],
                                     options.zone_server_port, pending.name, pending.type,
                                     dns::kNoRecursionFlags);
  }
}

// The zone `zone_name` with the servers that the NS records of `section` in
// `records` name: their addresses from the A records of the additional
// section (glue), else asked of the configured server. Kept for the run.
// Raises when no server's address is found.
std::shared_ptr<Zone> DnsLookup::Impl::MakeZone(const std::string& zone_name,
                                                const std::vector<dns::Record>& records,
                                                dns::Section section) {
  auto zone = std::make_shared<Zone>();
  zone->name = zone_name;
  std::vector<std::string> server_names;
  for (const dns::Record& record : records) {
    if (record.section == section && record.type == dns::kTypeNs &&
        Lower(record.owner) == zone_name && !record.target.empty() &&
        server_names.size() < kMaxZoneServers) {
      server_names.push_back(record.target);
    }
  }
  for (const std::string& server_name : server_names) {
    std::optional<IpAddress> address;
    for (const dns::Record& record : records) {
      if (record.section == dns::Section::kAdditional && record.type == dns::kTypeA &&
          platform::EqualsIgnoringAsciiCase(record.owner, server_name)) {
        address = dns::RecordAddress(record);
        if (address) break;
      }
    }
    if (!address) {
      try {
        DnsReply reply = client.Ask(server_name, dns::kTypeA);
        std::vector<std::string> names{server_name};
        dns::AliasWalk walk = dns::FollowAliases(reply.records, dns::kTypeA, names);
        if (walk.has_record) {
          address = platform::ParseDottedIPv4(
              AddressIn(reply.records, walk.name, dns::kTypeA).address);
        }
      } catch (const Error& error) {
        if (platform::EndsTheRun(error)) throw;
        // A server whose address cannot be found is left out.
      }
    }
    if (address) zone->servers.push_back(*address);
  }
  if (zone->servers.empty()) throw ZoneError("No server of the zone " + zone_name + " found");
  zones[zone_name] = zone;
  return zone;
}

// The zone of `host_name` and its servers: the zone found before for the
// name or its nearest parent is taken as it is (a referral from its servers
// leads further down); otherwise the configured server is asked for the SOA
// record of the name and then of each parent, and for the zone's NS records.
const Zone& DnsLookup::Impl::ZoneOf(const std::string& host_name) {
  const std::string host = Lower(host_name);
  for (std::string name = host;; name = Parent(name)) {
    if (auto known = zones.find(name); known != zones.end()) return *known->second;
    if (name.empty()) break;
  }
  std::string zone_name;
  bool found = false;
  for (std::string name = host; !found && !name.empty(); name = Parent(name)) {
    DnsReply reply;
    try {
      reply = client.Ask(name, dns::kTypeSoa);
    } catch (const Error& error) {
      // A name that does not exist, or has no records: its parent next.
      if (error.kind() == platform::kind::kDnsResolver &&
          error.message() != dns::kTimedOutMessage) {
        continue;
      }
      throw;
    }
    for (const dns::Record& record : reply.records) {
      if (record.type != dns::kTypeSoa) continue;
      const std::string owner = Lower(record.owner);
      if ((record.section == dns::Section::kAnswer && owner == name) ||
          (record.section == dns::Section::kAuthority && IsWithin(name, owner) &&
           !owner.empty())) {
        zone_name = owner;
        found = true;
        break;
      }
    }
  }
  if (!found) throw ZoneError("No zone found for " + host_name);
  if (auto known = zones.find(zone_name); known != zones.end()) return *known->second;
  DnsReply ns = client.Ask(zone_name, dns::kTypeNs);
  return *MakeZone(zone_name, ns.records, dns::Section::kAnswer);
}

HostAddress DnsLookup::Impl::Lookup(const std::string& host_name, uint16_t type) {
  Pending pending;
  if (!in_flight.empty() && in_flight.front().name == host_name &&
      in_flight.front().type == type) {
    pending = std::move(in_flight.front());
    in_flight.pop_front();
    // One more goes out while this one is awaited (the one taken still counts).
    TopUp(kMaxQuestionsInFlight - 1);
  } else {
    pending = Start(host_name, type);
  }
  std::vector<std::string> names{host_name};
  for (;;) {
    DnsReply reply = Finish(pending);
    const size_t known = names.size();
    dns::AliasWalk walk = dns::FollowAliases(reply.records, type, names);
    if (walk.has_record) return AddressIn(reply.records, walk.name, type);
    if (walk.dead_end || names.size() == known) return NoAddress(type);
    // The reply ends at an alias: its target next, a question of its own.
    pending = Start(walk.name, type);
  }
}

bool IsSpecialUseAddress(std::string_view text) {
  std::optional<IpAddress> parsed = platform::ParseDottedIPv4(text);
  if (!parsed) parsed = platform::ParseIPv6(text);
  return parsed && platform::ReachOf(*parsed) != platform::AddressReach::kPublic;
}

}  // namespace u_tools
