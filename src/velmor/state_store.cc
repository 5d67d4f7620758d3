#include "velmor/state_store.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/crypto/hmac_sha256.h"
#include "platform/crypto/sha256.h"
#include "platform/error.h"
#include "platform/os/file_lock.h"
#include "platform/os/files.h"
#include "platform/os/random.h"
#include "platform/text_encoding.h"
#include "velmor/run_update.h"

namespace velmor {

namespace {

// How long a run waits for another run that is writing the state.
constexpr std::chrono::milliseconds kLockWait{10000};
constexpr size_t kKeyOctets = 32;
constexpr size_t kKeyIdOctets = 8;
constexpr size_t kKeyFileMaxBytes = 256;
// A found entry's use is noted again once it is this old, so that a run in
// which every host is current writes the file at most about once a month.
constexpr int64_t kUseNotedSeconds = int64_t{30} * 24 * 60 * 60;

// The octets of `hex`, which holds hexadecimal digits only (the file's reader
// accepts no other key).
std::string OctetsOfHex(std::string_view hex) {
  std::string octets;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    octets += static_cast<char>(platform::HexDigitValue(hex[i]) * 16 +
                                platform::HexDigitValue(hex[i + 1]));
  }
  return octets;
}

// The length of a field as the fingerprint takes it: eight octets, the most
// significant first.
std::array<char, 8> LengthOctets(size_t size) {
  std::array<char, 8> octets{};
  const uint64_t length = size;
  for (int i = 0; i < 8; ++i) octets[i] = static_cast<char>((length >> (56 - 8 * i)) & 0xff);
  return octets;
}

std::string FingerprintWith(const platform::HmacSha256Key& key, std::string_view host_name,
                            std::string_view update_url, std::string_view user_name,
                            std::string_view password) {
  const auto host_length = LengthOctets(host_name.size());
  const auto url_length = LengthOctets(update_url.size());
  const auto user_length = LengthOctets(user_name.size());
  const auto password_length = LengthOctets(password.size());
  auto view = [](const std::array<char, 8>& octets) {
    return std::string_view(octets.data(), octets.size());
  };
  return platform::HexOf(platform::AsOctets(
      key.Sign({view(host_length), host_name, view(url_length), update_url, view(user_length),
                user_name, view(password_length), password})));
}

// A new key from the system's randomness; raises EOSError without it.
std::string NewKey() {
  std::string octets;
  while (octets.size() < kKeyOctets) {
    const uint16_t value = platform::RandomU16();
    octets += static_cast<char>(value >> 8);
    octets += static_cast<char>(value & 0xff);
  }
  return platform::HexOf(octets);
}

// The key in the key file's text: 64 lower-case hexadecimal digits and a
// line end (CR LF too).
std::optional<std::string> KeyOfText(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.size() != kKeyOctets * 2 || !platform::IsLowerHex(text)) return std::nullopt;
  return std::string(text);
}

// The key file's key; nothing when it is missing or holds no key (the next
// write makes a new one); `problem` when it exists but cannot be read.
std::optional<std::string> ReadKey(const platform::FileLocation& file,
                                   std::optional<std::string>* problem) {
  if (!platform::IsExistingFile(file)) return std::nullopt;
  const std::optional<std::string> text = platform::ReadWholeFile(file, kKeyFileMaxBytes);
  if (!text) {
    *problem = platform::ReadFailureReason(file).value_or("larger than it can be");
    return std::nullopt;
  }
  return KeyOfText(*text);
}

int64_t LastUse(const HostRecord& record) {
  return std::max(record.used, record.time);
}

// The first 64 bits of a fingerprint (64 hexadecimal digits), the key of
// the index.
uint64_t IndexKey(std::string_view fingerprint) {
  uint64_t key = 0;
  for (size_t i = 0; i < 16 && i < fingerprint.size(); ++i) {
    key = key << 4 | static_cast<uint64_t>(platform::HexDigitValue(fingerprint[i]) & 0x0f);
  }
  return key;
}

void BuildIndex(StateView& view) {
  view.index.clear();
  // No reserve(): it sizes the buckets with a floating-point ceil(), which
  // at -Os is a call into libm, and linking libm for it costs every run the
  // loading of one more library and 440 KiB of memory. The index grows as
  // it is filled.
  for (size_t i = 0; i < view.document.records.size(); ++i) {
    view.index.emplace(IndexKey(view.document.records[i].fingerprint), i);
  }
}

std::string Fingerprint(const platform::HmacSha256Key& key, const HostEntries& hosts,
                        size_t index) {
  return FingerprintWith(key, hosts.host_names[index], hosts.RequestIdentity(index),
                         hosts.user_names[index], hosts.passwords[index]);
}

std::string Fingerprint(std::string_view key_hex, const HostEntries& hosts, size_t index) {
  return Fingerprint(platform::HmacSha256Key(OctetsOfHex(key_hex)), hosts, index);
}

// Reads the state file and its key. The key file is read only for a file of
// the present format.
StateView ReadView(const platform::FileLocation& file, const platform::FileLocation& key_file) {
  StateView view;
  std::string skipped;
  std::optional<std::string> reason;
  if (!platform::IsExistingFile(file)) {
    // A directory of that name cannot be replaced by a file either.
    if (!platform::DirectoryUnusableReason(file)) reason = "it is a directory";
  } else if (const std::optional<std::string> text =
                 platform::ReadWholeFile(file, kStateFileMaxBytes)) {
    reason = ParseStateFile(*text, &view.document, &skipped);
  } else {
    reason = platform::ReadFailureReason(file).value_or("larger than 1 MiB");
  }
  if (reason) {
    view.unusable = "ignoring the state file '" + file.path + "': " + *reason +
                    "; it is replaced on the next write";
    view.unreadable = "cannot read the state file '" + file.path + "': " + *reason;
    view.document = StateDocument{};
    return view;
  }
  if (!skipped.empty()) {
    view.skipped = "the state file '" + file.path + "': " + skipped +
                   "; those lines are left out, the other entries stay";
  }
  if (view.document.version == 1) {
    view.key_hex = view.document.salt;
  } else if (!view.document.records.empty() || !view.document.forces.empty()) {
    std::optional<std::string> problem;
    const std::optional<std::string> key = ReadKey(key_file, &problem);
    if (problem) {
      view.unusable = "the state file's key '" + key_file.path + "' cannot be read: " +
                      *problem + "; the state file is not used";
      view.unreadable = "cannot read the state file's key '" + key_file.path + "': " + *problem;
      view.document = StateDocument{};
      return view;
    }
    // Entries made with another key can never be found again.
    if (key && KeyIdOf(*key) == view.document.key_id) view.key_hex = *key;
  }
  BuildIndex(view);
  return view;
}

}  // namespace

std::string HostFingerprint(std::string_view key_hex, std::string_view host_name,
                            std::string_view update_url, std::string_view user_name,
                            std::string_view password) {
  return FingerprintWith(platform::HmacSha256Key(OctetsOfHex(key_hex)), host_name, update_url,
                         user_name, password);
}

std::string KeyIdOf(std::string_view key_hex) {
  return platform::HexOf(
      platform::AsOctets(platform::Sha256(OctetsOfHex(key_hex))).substr(0, kKeyIdOctets));
}

size_t TrimStateDocument(StateDocument& document, int64_t now) {
  std::vector<HostRecord>& records = document.records;
  std::erase_if(records, [now](const HostRecord& record) {
    return now - LastUse(record) > kStateUnusedSeconds;
  });
  // The text outside the host lines: the first two lines, the force lines
  // and the end line.
  size_t bytes = 64 + 128 * document.forces.size();

  std::vector<size_t> lengths(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    lengths[i] = FormattedLineLength(records[i]);
    bytes += lengths[i];
  }
  if (records.size() <= kStateFileMaxEntries && bytes <= kStateFileWriteBytes) return bytes;
  // The least recently used go first; the others keep their order.
  std::vector<size_t> by_age(records.size());
  for (size_t i = 0; i < by_age.size(); ++i) by_age[i] = i;
  std::stable_sort(by_age.begin(), by_age.end(), [&records](size_t a, size_t b) {
    return LastUse(records[a]) < LastUse(records[b]);
  });
  std::vector<bool> dropped(records.size(), false);
  size_t kept = records.size();
  for (size_t i : by_age) {
    if (kept <= kStateFileMaxEntries && bytes <= kStateFileWriteBytes) break;
    dropped[i] = true;
    bytes -= lengths[i];
    --kept;
  }
  size_t next = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (dropped[i]) continue;
    if (next != i) records[next] = std::move(records[i]);
    ++next;
  }
  records.resize(next);
  return bytes;
}

const HostRecord* StateView::Find(std::string_view host_name,
                                  std::string_view fingerprint) const {
  const auto [first, last] = index.equal_range(IndexKey(fingerprint));
  for (auto entry = first; entry != last; ++entry) {
    const HostRecord& record = document.records[entry->second];
    if (record.fingerprint == fingerprint && record.host_name == host_name) return &record;
  }
  return nullptr;
}

const HostRecord* StateView::Find(const HostEntries& hosts, size_t index) const {
  if (key_hex.empty() || document.records.empty()) return nullptr;
  return Find(hosts.host_names[index], Fingerprint(key_hex, hosts, index));
}

StateView ReadStateView(const platform::Directory& home) {
  return ReadView(home.File(kStateFileName), home.File(kStateKeyFileName));
}

StateStore::StateStore(const platform::Directory& directory, std::string lock_path,
                       platform::FileLocation config_file)
    : directory_(directory),
      file_(directory.File(kStateFileName)),
      key_file_(directory.File(kStateKeyFileName)),
      config_file_(std::move(config_file)),
      lock_path_(std::move(lock_path)) {}

void StateStore::Load(int64_t now) {
  now_ = now;
  loaded_stamp_ = platform::FileStamp(file_);
  loaded_ = ReadView(file_, key_file_);
  if (loaded_.unusable) ReportDiagnostic(*loaded_.unusable);
  if (!loaded_.skipped.empty()) ReportDiagnostic(loaded_.skipped);
}

const std::string& StateStore::FingerprintOf(const HostEntries& hosts, size_t index,
                                             const std::string& key_hex) {
  if (key_hex != fingerprint_key_ || !signer_) {
    fingerprints_.clear();
    fingerprint_key_ = key_hex;
    signer_.emplace(OctetsOfHex(key_hex));
  }
  if (fingerprints_.size() < hosts.size()) fingerprints_.resize(hosts.size());
  std::string& fingerprint = fingerprints_[index];
  if (fingerprint.empty()) fingerprint = Fingerprint(*signer_, hosts, index);
  return fingerprint;
}

const HostRecord* StateStore::Find(const HostEntries& hosts, size_t index) {
  host_count_ = hosts.size();
  if (loaded_.key_hex.empty() || loaded_.document.records.empty()) return nullptr;
  const HostRecord* record =
      loaded_.Find(hosts.host_names[index], FingerprintOf(hosts, index, loaded_.key_hex));
  if (record == nullptr) return nullptr;
  found_.push_back(index);
  if (loaded_.document.version == 1 || now_ - LastUse(*record) >= kUseNotedSeconds) {
    write_needed_ = true;
  }
  return record;
}

void StateStore::Record(size_t index, HostRecord record) {
  // The walk records the hosts in order, each once; a second record of the
  // same host replaces the first.
  if (!pending_hosts_.empty() && pending_hosts_.back() == index) {
    pending_.back() = std::move(record);
    return;
  }
  if (pending_.empty() && index < host_count_) {
    // Room for every host still to come, at once: growing by doubling would
    // hold the old and the new array together, and copy every record again.
    // Pages that stay unwritten cost no memory.
    pending_.reserve(host_count_ - index);
    pending_hosts_.reserve(host_count_ - index);
  }
  pending_.push_back(std::move(record));
  pending_hosts_.push_back(index);
}

const ForceRecord* StateStore::FindForce(std::string_view file_stamp) const {
  for (const ForceRecord& force : loaded_.document.forces) {
    if (force.file_stamp == file_stamp) return &force;
  }
  return nullptr;
}

void StateStore::Commit(const HostEntries& hosts) {
  if (pending_.empty() && !write_needed_ && !new_force_) return;
  platform::DirectoryLock lock;
  if (const std::optional<std::string> reason = lock.Acquire(directory_, lock_path_, kLockWait)) {
    ReportDiagnostic("the state file '" + file_.path + "' was not written: " + *reason);
    return;
  }
  try {
    // What is on disk now: another run may have written since Load(). A file
    // that is still the one read then need not be read again.
    StateView disk = platform::FileStamp(file_) == loaded_stamp_ ? std::move(loaded_)
                                                                  : ReadView(file_, key_file_);
    if (disk.unusable) disk = StateView{};
    std::optional<std::string> problem;
    std::optional<std::string> key = ReadKey(key_file_, &problem);
    if (problem) {
      ReportDiagnostic("the state file '" + file_.path + "' was not written: its key '" +
                       key_file_.path + "' cannot be read: " + *problem);
      return;
    }
    if (!key) {
      key = NewKey();
      // As closed as the configuration, which holds the passwords: whoever may
      // read the key may read them anyway.
      platform::WriteWholeFileWithAccessOf(key_file_, *key + "\n", config_file_);
    }
    StateDocument document;
    document.key_id = KeyIdOf(*key);
    if (disk.document.version != 1 && disk.document.key_id == document.key_id) {
      document.forces = std::move(disk.document.forces);
    }
    // Entries of the earlier format, or made with another key, stay only
    // where this run finds them: they are written anew under the key.
    const bool same_key = disk.document.version != 1 && disk.key_hex == *key;
    std::vector<size_t> carried(hosts.size(), SIZE_MAX);
    if (same_key) {
      document.records = std::move(disk.document.records);
    } else if (!disk.key_hex.empty()) {
      for (size_t index : found_) {
        const HostRecord* old = disk.Find(hosts.host_names[index],
                                          Fingerprint(disk.key_hex, hosts, index));
        if (old != nullptr) {
          carried[index] = document.records.size();
          document.records.push_back(*old);
        }
      }
    }
    StateView merged;
    merged.document = std::move(document);
    if (same_key) {
      merged.index = std::move(disk.index);
    } else {
      BuildIndex(merged);
    }
    std::vector<HostRecord>& records = merged.document.records;
    auto place = [&](size_t index) -> HostRecord* {
      if (carried[index] != SIZE_MAX) return &records[carried[index]];
      const HostRecord* same =
          merged.Find(hosts.host_names[index], FingerprintOf(hosts, index, *key));
      return const_cast<HostRecord*>(same);
    };
    for (size_t index : found_) {
      if (HostRecord* record = place(index)) {
        record->used = now_;
        record->fingerprint = FingerprintOf(hosts, index, *key);
      }
    }
    // A record of a host that had none is added; in a new file all of them
    // are, and the new records become the file's as they are.
    std::vector<bool> added(pending_.size(), false);
    size_t added_count = 0;
    for (size_t k = 0; k < pending_.size(); ++k) {
      const size_t index = pending_hosts_[k];
      HostRecord& record = pending_[k];
      record.host_name = hosts.host_names[index];
      record.used = now_;
      HostRecord* same = place(index);
      // Computed by place(); the cache is not asked for it again.
      record.fingerprint = std::move(fingerprints_[index]);
      if (same != nullptr) {
        *same = std::move(record);
      } else {
        added[k] = true;
        ++added_count;
      }
    }
    if (records.empty() && added_count == pending_.size()) {
      records = std::move(pending_);
    } else if (added_count > 0) {
      records.reserve(records.size() + added_count);
      for (size_t k = 0; k < pending_.size(); ++k) {
        if (added[k]) records.push_back(std::move(pending_[k]));
      }
    }
    pending_.clear();
    pending_hosts_.clear();
    std::vector<ForceRecord>& forces = merged.document.forces;
    if (new_force_) {
      std::erase_if(forces, [this](const ForceRecord& force) {
        return force.file_stamp == new_force_->file_stamp;
      });
      forces.push_back(*new_force_);
      if (forces.size() > kStateFileMaxForces) forces.erase(forces.begin());
    }
    const size_t length = TrimStateDocument(merged.document, now_);
    // It holds no password, and the account of a scheduled task must be able
    // to replace it whoever wrote it first.
    platform::WriteWholeFile(file_, FormatStateFile(merged.document, length),
                             platform::NewFileAccess::kAsFolder);
  } catch (const platform::Error& error) {
    // The state is an aid to later runs: its failure changes nothing of this
    // run's outcome.
    ReportDiagnostic(error.message() + " (the state file)");
  }
}

}  // namespace velmor
