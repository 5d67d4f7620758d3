#include "velmor/state_store.h"

#include <algorithm>
#include <chrono>

#include "platform/error.h"
#include "platform/os/random.h"
#include "platform/os/file_lock.h"
#include "platform/os/files.h"
#include "platform/crypto/hmac_sha256.h"
#include "platform/text_encoding.h"
#include "velmor/run_update.h"

namespace velmor {

namespace {

// How long a run waits for another run that is writing the state.
constexpr std::chrono::milliseconds kLockWait{10000};
constexpr size_t kSaltOctets = 16;

// The octets of `hex`, which holds hexadecimal digits only (the file's reader
// accepts no other salt).
std::string OctetsOfHex(std::string_view hex) {
  std::string octets;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    octets += static_cast<char>(platform::HexDigitValue(hex[i]) * 16 +
                                 platform::HexDigitValue(hex[i + 1]));
  }
  return octets;
}

void AppendField(std::string& message, std::string_view field) {
  const uint64_t length = field.size();
  for (int shift = 56; shift >= 0; shift -= 8) {
    message += static_cast<char>((length >> shift) & 0xff);
  }
  message.append(field);
}

// A new salt from the system's randomness; raises EOSError without it.
std::string NewSalt() {
  std::string octets;
  for (size_t i = 0; i < kSaltOctets / 2; ++i) {
    const uint16_t value = platform::RandomU16();
    octets += static_cast<char>(value >> 8);
    octets += static_cast<char>(value & 0xff);
  }
  return platform::HexOf(octets);
}

}  // namespace

std::string HostFingerprint(std::string_view salt_hex, std::string_view host_name,
                            std::string_view update_url, std::string_view user_name,
                            std::string_view password) {
  std::string message;
  for (std::string_view field : {host_name, update_url, user_name, password}) {
    AppendField(message, field);
  }
  return platform::HexOf(platform::HmacSha256(OctetsOfHex(salt_hex), message));
}

std::optional<std::string> ReadStateFile(const platform::FileLocation& file,
                                         StateDocument* out) {
  if (!platform::IsExistingFile(file)) {
    // A directory of that name cannot be replaced by a file either.
    if (!platform::DirectoryUnusableReason(file)) return std::string("it is a directory");
    *out = StateDocument{};
    return std::nullopt;
  }
  const std::optional<std::string> text = platform::ReadWholeFile(file, kStateFileMaxBytes);
  if (!text) return platform::ReadFailureReason(file).value_or("larger than 1 MiB");
  return ParseStateFile(*text, out);
}

const HostRecord* FindHostRecord(const StateDocument& document, const HostEntries& hosts,
                                 size_t index) {
  if (document.records.empty()) return nullptr;
  const std::string fingerprint =
      HostFingerprint(document.salt, hosts.host_names[index], hosts.RequestIdentity(index),
                      hosts.user_names[index], hosts.passwords[index]);
  for (const HostRecord& record : document.records) {
    if (record.host_name == hosts.host_names[index] && record.fingerprint == fingerprint) {
      return &record;
    }
  }
  return nullptr;
}

StateStore::StateStore(platform::FileLocation file, const platform::Directory& directory,
                       std::string lock_path)
    : file_(std::move(file)), directory_(directory), lock_path_(std::move(lock_path)) {}

void StateStore::Load() {
  const std::optional<std::string> reason = ReadStateFile(file_, &loaded_);
  if (reason) {
    ReportDiagnostic("ignoring the state file '" + file_.path + "': " + *reason +
                       "; it is replaced on the next write");
    loaded_ = StateDocument{};
  }
}

void StateStore::Commit(const HostEntries& hosts) {
  if (changes_.empty()) return;
  platform::DirectoryLock lock;
  if (const std::optional<std::string> reason = lock.Acquire(directory_, lock_path_, kLockWait)) {
    ReportDiagnostic("the state file '" + file_.path + "' was not written: " + *reason);
    return;
  }
  try {
    // What is on disk now: another run may have written since Load().
    StateDocument document;
    if (ReadStateFile(file_, &document)) document = StateDocument{};
    if (document.salt.empty()) document.salt = loaded_.salt.empty() ? NewSalt() : loaded_.salt;
    for (auto& [index, change] : changes_) {
      HostRecord record = change;
      record.host_name = hosts.host_names[index];
      record.fingerprint =
          HostFingerprint(document.salt, hosts.host_names[index], hosts.RequestIdentity(index),
                          hosts.user_names[index], hosts.passwords[index]);
      auto same = std::find_if(document.records.begin(), document.records.end(),
                               [&](const HostRecord& old) {
                                 return old.host_name == record.host_name &&
                                        old.fingerprint == record.fingerprint;
                               });
      if (same != document.records.end()) {
        *same = std::move(record);
      } else {
        document.records.push_back(std::move(record));
      }
    }
    // Records of settings that are gone are never looked up again; beyond the
    // bound the oldest of all go first.
    while (document.records.size() > kStateFileMaxEntries) {
      document.records.erase(std::min_element(
          document.records.begin(), document.records.end(),
          [](const HostRecord& a, const HostRecord& b) { return a.time < b.time; }));
    }
    // It holds no password, and the account of a scheduled task must be able
    // to replace it whoever wrote it first.
    platform::WriteWholeFile(file_, FormatStateFile(document), platform::NewFileAccess::kAsFolder);
  } catch (const platform::Error& error) {
    // The state is an aid to later runs: its failure changes nothing of this
    // run's outcome.
    ReportDiagnostic(error.message() + " (the state file)");
  }
}

}  // namespace velmor
