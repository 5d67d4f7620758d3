/*
 * Fits a RecordApi adapter to the Provider interface. FindRecord reads one record per address
 * family and keeps it in families_; DescribeRequests and Update build on those kept records, so
 * both return nothing until a read has gone through. Adapters are shared by name and base address
 * for the whole process, whereas an Exchange is lent for a single call, so a shared Channel points
 * at the current one just while that call runs.
 */
#include "u_tools/providers/api_provider.h"

#include <map>

#include "platform/error.h"
#include "platform/os/clock.h"
#include "platform/text_encoding.h"
#include "u_tools/providers/record_api.h"
#include "u_tools/public_address.h"

namespace u_tools::providers {

namespace {

// The exchange of the call under way: a provider is handed one per call, and
// the adapter it shares with other hosts sends through it.
struct Channel {
  // Null except while WithExchange runs. SendThrough dereferences it without a check, so an
  // adapter may send only inside such a call.
  Exchange* exchange = nullptr;
};

struct SharedApi {
  std::shared_ptr<Channel> channel;
  std::shared_ptr<RecordApi> api;
};

ApiReply SendThrough(Channel& channel, const ApiRequest& request) {
  ProviderRequest sent;
  sent.method = request.method;
  sent.url = request.url;
  sent.headers = request.headers;
  sent.body = request.body;
  sent.basic_auth = false;
  sent.url_for_display = request.url;
  sent.body_for_display = request.body;
  sent.secrets = request.secrets;
  const ProviderReply reply = channel.exchange->Send(sent);
  return {reply.status_code, reply.body, reply.retry_after};
}

// One adapter per API and base address for the whole run (one run per process).
SharedApi ApiFor(const std::string& name, const std::string& base_url) {
  static std::map<std::string, SharedApi> shared;
  // operator[] makes an empty entry on first use, and its null `api` marks it as not built yet.
  SharedApi& entry = shared[name + " " + base_url];
  if (!entry.api) {
    entry.channel = std::make_shared<Channel>();
    // The transport captures a shared_ptr of its own, so the channel lives as long as the adapter
    // that sends through it.
    std::shared_ptr<Channel> channel = entry.channel;
    entry.api = MakeRecordApi(
        name, [channel](const ApiRequest& request) { return SendThrough(*channel, request); },
        [] { return platform::NowUtcSeconds(); });
  }
  return entry;
}

// The record's content as the comparison with the public address takes it:
// an IPv6 address in its canonical form (a provider may keep another
// spelling), every control character as "?" (it reaches the console).
std::string ComparableAddress(RecordType type, const std::string& content) {
  if (type == RecordType::kAAAA) {
    try {
      return CanonicalIPv6Address(content);
    } catch (const platform::Error&) {
      // Not an address: compared, and shown, as it is.
    }
  }
  std::string shown = content;
  for (char& c : shown) {
    // Without the cast, octets from 0x80 up would be negative where char is signed, and so pass
    // for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

class ApiProvider final : public Provider {
 public:
  // Members are initialised in the order they are declared, so name_ and base_url_ are filled
  // before ApiFor reads them; shared_ has to stay declared after both.
  ApiProvider(std::string name, std::string base_url)
      : name_(std::move(name)), base_url_(std::move(base_url)), shared_(ApiFor(name_, base_url_)) {}

  bool UsesBasicAuth() const override { return false; }
  bool ReadsRecord() const override { return true; }
  std::string Identity() const override { return "api " + name_ + " " + base_url_; }

  // Reads the A record before the AAAA one and returns at the first that fails, as a problem for a
  // configuration error or as a refusal for a provider's answer. read_ is set only after the loop
  // has run through, so a first read that fails halfway leaves Update with nothing to do.
  std::optional<HeldAddresses> FindRecord(const HostFacts& host, Exchange& exchange) override {
    HeldAddresses held;
    for (Family& family : Families(host)) {
      const ApiResult result = WithExchange(exchange, [&] {
        // The record is passed by reference into families_, which is how its id and zone reach the
        // later change.
        return shared_.api->Read(ApiHostOf(host), family.type, family.record);
      });
      if (result.kind == ApiResult::Kind::kConfiguration) {
        held.problem = result.text;
        return held;
      }
      if (result.kind == ApiResult::Kind::kAnswer) {
        held.refusal = AnswerOf(result);
        return held;
      }
      (family.type == RecordType::kA ? held.ipv4 : held.ipv6) =
          ComparableAddress(family.type, family.record.address);
    }
    read_ = true;
    return held;
  }

  // Sends nothing: it shows what ChangeRequest builds, the same method the Cloudflare and
  // DigitalOcean adapters send from in Change.
  std::vector<RequestDisplay> DescribeRequests(const HostFacts& host) const override {
    std::vector<RequestDisplay> shown;
    if (!read_) return shown;
    for (const Family& family : Families(host)) {
      if (!family.differs) continue;
      const ApiRequest request = shared_.api->ChangeRequest(ApiHostOf(host), family.type,
                                                            family.record, family.address);
      shown.push_back({request.method, request.url, request.body});
    }
    return shown;
  }

  // Gives one answer per family tried. The first that is not done is still added, then ends the
  // loop: when both families differ and the A change is refused, there is one answer and the AAAA
  // change is not sent.
  std::vector<ProviderAnswer> Update(const HostFacts& host, Exchange& exchange) override {
    std::vector<ProviderAnswer> answers;
    if (!read_) return answers;
    for (const Family& family : Families(host)) {
      if (!family.differs) continue;
      const ApiResult result = WithExchange(exchange, [&] {
        return shared_.api->Change(ApiHostOf(host), family.type, family.record, family.address);
      });
      answers.push_back(AnswerOf(result));
      if (result.kind != ApiResult::Kind::kDone) break;
    }
    return answers;
  }

 private:
  struct Family {
    RecordType type;
    std::string address;  // the address the record should hold
    bool differs;
    ApiRecord record;     // as read
  };

  // The families the run manages, with the records read; made once per host.
  std::vector<Family>& Families(const HostFacts& host) const {
    // A new host name discards the records read for the one before.
    if (families_.empty() || host_name_ != host.host_name) {
      host_name_ = host.host_name;
      families_.clear();
      if (!host.ipv4.empty()) families_.push_back({RecordType::kA, host.ipv4, true, {}});
      if (!host.ipv6.empty()) families_.push_back({RecordType::kAAAA, host.ipv6, true, {}});
    }
    // Refreshed on every call, since the caller can set the flags only after FindRecord has told
    // it what the records hold; the records themselves must survive this.
    for (Family& family : families_) {
      family.differs = family.type == RecordType::kA ? host.ipv4_differs : host.ipv6_differs;
    }
    return families_;
  }

  ApiHost ApiHostOf(const HostFacts& host) const {
    return {base_url_, host.host_name, host.zone, host.user_name, host.password};
  }

  template <typename Call>
  ApiResult WithExchange(Exchange& exchange, Call call) {
    shared_.channel->exchange = &exchange;
    // The destructor clears the pointer on every way out, an exception included, so the channel
    // keeps no pointer to an exchange that may be gone.
    struct Reset {
      Channel& channel;
      ~Reset() { channel.exchange = nullptr; }
    } reset{*shared_.channel};
    return call();
  }

  static ProviderAnswer AnswerOf(const ApiResult& result) {
    ProviderAnswer answer;
    answer.text = result.text;
    answer.status = result.kind == ApiResult::Kind::kDone ? UpdateStatus::kGood : result.status;
    answer.retry_after = result.retry_after;
    if (result.refused_for_time) {
      // The clock is what a signature's time comes from: say so first, so
      // the line's cut never hides it.
      answer.text = "the provider refused the signature for its time (this computer's clock "
                    "said " + result.request_time + "; is the clock right?): " + result.text;
    }
    return answer;
  }

  std::string name_;
  std::string base_url_;
  SharedApi shared_;
  bool read_ = false;
  // Mutable because the const DescribeRequests also goes through Families, which fills and
  // refreshes these two.
  mutable std::string host_name_;
  mutable std::vector<Family> families_;
};

}  // namespace

std::unique_ptr<Provider> MakeApiProvider(std::string_view name, const ProfileKeys& user_keys) {
  std::string base_url = DefaultApiBase(name);
  for (const ProfileKey& key : user_keys) {
    if (!platform::EqualsIgnoringAsciiCase(key.name, "Url")) {
      throw platform::Error(kProfileErrorKind,
                            "the key " + key.name + " does not apply to the API provider " +
                                std::string(name) + " (only Url does)");
    }
    // With several Url keys the last one wins.
    base_url = key.value;
  }
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  // Trailing slashes are off by now: the adapters append paths that begin with one, and spellings
  // differing only there share one adapter.
  return std::make_unique<ApiProvider>(std::string(name), std::move(base_url));
}

}  // namespace u_tools::providers
