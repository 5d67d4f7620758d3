// The profile provider: requests from a profile's templates, answers read by
// its rules; and the choice between profiles and API adapters by name.
#include "u_tools/providers/provider.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/text_encoding.h"
#include "u_tools/providers/answer_reader.h"
#include "u_tools/providers/api_adapters.h"
#include "u_tools/providers/builtin_profiles.h"
#include "u_tools/providers/request_template.h"

namespace u_tools::providers {

namespace {

// One address family's part of a request.
struct Family {
  std::string type;     // "A" or "AAAA"
  std::string address;
};

// The cast matters where char is signed: an octet of a UTF-8 sequence, 0x80 and up, would be
// negative there and count as below 0x20.
bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto octet = static_cast<unsigned char>(c);
    return octet < 0x20 || octet == 0x7f;
  });
}

// The header name of a "Name: value" line.
std::string_view HeaderName(std::string_view line) { return line.substr(0, line.find(':')); }

// How the body's values are escaped: by the type its Content-Type header names.
Escaping BodyEscaping(const Profile& profile) {
  // The first Content-Type that names JSON or a form decides; one with another type leaves the
  // search going. Searching within the line also accepts a parameter such as "; charset=utf-8"
  // after the type.
  for (const std::string& header : profile.headers) {
    if (!platform::EqualsIgnoringAsciiCase(HeaderName(header), "Content-Type")) continue;
    const std::string type = platform::AsciiLower(header);
    if (type.find("application/json") != std::string::npos) return Escaping::kJson;
    if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
      return Escaping::kForm;
    }
  }
  return Escaping::kNone;
}

// A mask has to find the secret as it was written, so each escaped form is listed. Forms that come
// out alike are listed once, and an empty value is left out, since it would match everywhere.
void AddSecret(std::vector<std::string>& secrets, const std::string& value) {
  if (value.empty()) return;
  for (Escaping escaping : {Escaping::kNone, Escaping::kUrl, Escaping::kJson, Escaping::kForm}) {
    std::string form = Escape(value, escaping);
    if (std::find(secrets.begin(), secrets.end(), form) == secrets.end()) {
      secrets.push_back(std::move(form));
    }
  }
}

class ProfileProvider final : public Provider {
 public:
  ProfileProvider(Profile profile, ProfileKeys keys)
      : profile_(std::move(profile)), keys_(std::move(keys)) {}

  std::vector<RequestDisplay> DescribeRequests(const HostFacts& host) const override {
    std::vector<RequestDisplay> shown;
    for (const Family& family : FamiliesOf(host)) {
      ProviderRequest request = Build(host, family);
      shown.push_back({request.method, std::move(request.url_for_display),
                       std::move(request.body_for_display)});
    }
    return shown;
  }

  bool UsesBasicAuth() const override { return profile_.basic_auth; }

  std::vector<ProviderAnswer> Update(const HostFacts& host, Exchange& exchange) override {
    // The requests are all built before the first is sent: if the AAAA one raises, the A one has
    // not gone out either.
    std::vector<ProviderRequest> requests;
    for (const Family& family : FamiliesOf(host)) requests.push_back(Build(host, family));
    std::vector<ProviderAnswer> answers;
    for (const ProviderRequest& request : requests) {
      answers.push_back(Read(exchange.Send(request)));
      // After a refusal or an error the other family is not asked.
      const UpdateStatus status = answers.back().status;
      if (status != UpdateStatus::kGood && status != UpdateStatus::kNoChange) break;
    }
    return answers;
  }

  std::string Identity() const override {
    std::string text = ProfileSectionName(profile_.name) + "\n";
    // The keys are written as templates, with their placeholders unfilled, so a new password or
    // address of the host does not change this text, while a changed or added key does.
    for (const ProfileKey& key : keys_) text += key.name + "=" + key.value + "\n";
    return text;
  }

 private:
  // The families of one request each (PerFamily=1: those managed whose record
  // differs, or all managed ones when none does), or of the one request.
  std::vector<Family> FamiliesOf(const HostFacts& host) const {
    // With PerFamily=1, both addresses set and only IPv6 differing, the result is the AAAA family
    // alone; when neither differs, both go. Without PerFamily the first managed family, A before
    // AAAA, stands for the one request, whose templates can still carry both addresses through ip4
    // and ip6.
    std::vector<Family> managed;
    std::vector<Family> differing;
    if (!host.ipv4.empty()) {
      managed.push_back({"A", host.ipv4});
      if (host.ipv4_differs) differing.push_back(managed.back());
    }
    if (!host.ipv6.empty()) {
      managed.push_back({"AAAA", host.ipv6});
      if (host.ipv6_differs) differing.push_back(managed.back());
    }
    // A host with neither address falls back to ip as an A record, so the list is never empty and
    // front() below is valid.
    if (managed.empty()) managed.push_back({"A", host.ip});
    if (!profile_.per_family) return {managed.front()};
    return differing.empty() ? managed : differing;
  }

  TemplateValues ValuesFor(const HostFacts& host, const Family& family) const {
    TemplateValues values;
    values.host = host.host_name;
    values.ip = host.ip;
    values.ip4 = host.ipv4.empty() ? profile_.unmanaged : host.ipv4;
    values.ip6 = host.ipv6.empty() ? profile_.unmanaged : host.ipv6;
    values.user = host.user_name;
    values.pass = host.password;
    // The zone must be set before the name, which is cut by it: "home.example.net" without a
    // configured zone gives zone "example.net" and name "home".
    values.zone = host.zone.empty() ? DefaultZone(host.host_name) : host.zone;
    values.name = NameInZone(host.host_name, values.zone);
    values.type = family.type;
    values.addr = family.address;
    return values;
  }

  ProviderRequest Build(const HostFacts& host, const Family& family) const {
    const TemplateValues values = ValuesFor(host, family);
    ProviderRequest request;
    request.method = profile_.method;
    request.basic_auth = profile_.basic_auth;
    request.url = FillProfileUrl(profile_.url, values);
    request.url_for_display = FillProfileUrl(profile_.url, values, true);
    for (size_t k = 0; k < profile_.headers.size(); ++k) {
      const std::string& header = profile_.headers[k];
      if (header.empty()) continue;
      std::string line = FillTemplate(header, values, Escaping::kNone);
      // Checked on the filled line, as header values go in unescaped: a line feed in a password
      // would otherwise start a header line of its own.
      if (HasControlCharacter(line)) {
        throw platform::Error(kProfileErrorKind,
                              "Header" + std::to_string(k + 1) +
                                  " would hold a control character (from the host's user "
                                  "name or password); nothing was sent");
      }
      request.headers.push_back(std::move(line));
    }
    const Escaping body_escaping = BodyEscaping(profile_);
    request.body = FillTemplate(profile_.body, values, body_escaping);
    request.body_for_display = FillTemplate(profile_.body, values, body_escaping, true);
    // The user name joins the secrets only when a template places it in the URL, the body or a
    // header; the password joins whenever it is not empty.
    bool user_is_secret = false;
    for (const std::string& text : {profile_.url, profile_.body}) {
      user_is_secret = user_is_secret || UsesPlaceholder(text, "%USER%");
    }
    for (const std::string& header : profile_.headers) {
      user_is_secret = user_is_secret || UsesPlaceholder(header, "%USER%");
    }
    AddSecret(request.secrets, host.password);
    if (user_is_secret) AddSecret(request.secrets, host.user_name);
    return request;
  }

  ProviderAnswer Read(ProviderReply reply) const {
    ProviderAnswer answer;
    answer.text = platform::DecodeUtf8Lossy(reply.body);
    std::erase(answer.text, '\n');
    answer.http_status = reply.status_code;
    answer.status_line = reply.status_line;
    answer.retry_after = reply.retry_after;
    // The line feeds must be gone from answer.text before this line, since the rules get both that
    // text and the body as received.
    const AnswerFacts facts{reply.status_code, answer.text, reply.body};
    const std::optional<UpdateStatus> status = ReadAnswer(profile_.rules, facts);
    // A rule may read an error status: with "ServerError=status 503" a 503 gives kServerError. The
    // same 503 without a matching rule raises, while an unmatched 200 is returned as
    // kUnrecognised.
    if (!status && (reply.status_code < 200 || reply.status_code > 299)) {
      throw platform::Error(platform::kind::kHttpProtocol, reply.status_line);
    }
    answer.status = status.value_or(UpdateStatus::kUnrecognised);
    for (const auto& [conditions, text] : profile_.hints) {
      if (AnyHolds(conditions, facts)) {
        answer.hint = text;
        break;
      }
    }
    return answer;
  }

  Profile profile_;
  ProfileKeys keys_;
};

}  // namespace

std::optional<HeldAddresses> Provider::FindRecord(const HostFacts&, Exchange&) {
  return std::nullopt;
}

// For "a.b.example.net" the last dot is at 11 and the one before it at 3, giving "example.net". A
// name whose only dot leads it returns early, since last_dot - 1 would wrap round and the second
// search would start at the end again.
std::string DefaultZone(std::string_view host_name) {
  const size_t last_dot = host_name.rfind('.');
  if (last_dot == std::string_view::npos || last_dot == 0) return std::string(host_name);
  const size_t dot = host_name.rfind('.', last_dot - 1);
  if (dot == std::string_view::npos) return std::string(host_name);
  return std::string(host_name.substr(dot + 1));
}

std::string NameInZone(std::string_view host_name, std::string_view zone) {
  if (platform::EqualsIgnoringAsciiCase(host_name, zone)) return "@";
  // The size test keeps the positions below from wrapping and demands at least one character
  // before the dot. The dot test stops a match inside a label: "myexample.net" in zone
  // "example.net" is returned whole.
  if (host_name.size() > zone.size() + 1 &&
      platform::EqualsIgnoringAsciiCase(host_name.substr(host_name.size() - zone.size()), zone) &&
      host_name[host_name.size() - zone.size() - 1] == '.') {
    return std::string(host_name.substr(0, host_name.size() - zone.size() - 1));
  }
  return std::string(host_name);
}

bool IsDyndns2(std::string_view name) {
  return name.empty() || platform::EqualsIgnoringAsciiCase(name, kDyndns2);
}

std::unique_ptr<Provider> MakeProvider(std::string_view name, const ProfileKeys& user_keys) {
  // Adapters are tried first, so a user section with an adapter's name passes its keys to that
  // adapter and does not make a profile.
  for (const ApiAdapter& adapter : ApiAdapters()) {
    if (platform::EqualsIgnoringAsciiCase(adapter.name, name)) return adapter.make(user_keys);
  }
  std::optional<ProfileKeys> keys = BuiltinProfileKeys(name);
  if (!keys && user_keys.empty()) return nullptr;
  ProfileKeys merged = OverlayKeys(keys.value_or(ProfileKeys{}), user_keys);
  // Parsed before merged is moved into the provider, which keeps the keys for Identity.
  Profile profile = ParseProfile(name, merged);
  return std::make_unique<ProfileProvider>(std::move(profile), std::move(merged));
}

}  // namespace u_tools::providers
