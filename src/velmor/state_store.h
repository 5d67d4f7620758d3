/// The run's view of velmor.state: read once before the host walk, the
/// records of the hosts it handles collected during the walk, and written
/// back once at the end of the run, under an exclusive lock, only when a
/// record changed.
///
/// The fingerprints are keyed with a random key that is kept apart from
/// velmor.state, in velmor.state.key, made like velmor.ini (mode 0600; on
/// Windows the access list of the configuration file), so that the state file
/// alone lets nobody test a guessed password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/crypto/hmac_sha256.h"
#include "platform/os/files.h"
#include "velmor/settings.h"
#include "velmor/state_file.h"

namespace velmor {

/// The state file, its key and its lock file in the home directory.
inline constexpr char kStateFileName[] = "velmor.state";
inline constexpr char kStateKeyFileName[] = "velmor.state.key";
inline constexpr char kStateLockFileName[] = "velmor.state.lock";

/// Entries no run has used for this long are dropped when the file is written.
inline constexpr int64_t kStateUnusedSeconds = int64_t{400} * 24 * 60 * 60;
/// What the writer keeps the file within, well below what the reader takes.
inline constexpr size_t kStateFileWriteBytes = 768 * 1024;

/// The fingerprint of a host's settings: HMAC-SHA-256 keyed with `key_hex`'s
/// octets over the host name, the update URL template, the user name and the
/// password, each preceded by its length in eight octets, as 64 hexadecimal
/// digits.
std::string HostFingerprint(std::string_view key_hex, std::string_view host_name,
                            std::string_view update_url, std::string_view user_name,
                            std::string_view password);

/// The key's name in the state file: the first octets of its hash, in hex.
std::string KeyIdOf(std::string_view key_hex);

/// Drops the entries unused (or, for those that do not say, made) more than
/// kStateUnusedSeconds before `now`, then the least recently used ones until
/// the file holds at most kStateFileMaxEntries entries and its text stays
/// within kStateFileWriteBytes. The entries kept stay in their order.
/// Returns the length of the text FormatStateFile() writes for what is kept,
/// as room to reserve (each force line counted as 128 octets).
size_t TrimStateDocument(StateDocument& document, int64_t now);

/// velmor.state as read from the home directory, with its key.
struct StateView {

  /// The whole diagnostic line of a run when the state cannot be used at
  /// all, and the same for a look at the file ("cannot read ...").
  std::optional<std::string> unusable;
  std::string unreadable;
  /// The diagnostic line naming lines that were left out, or "".
  std::string skipped;
  StateDocument document;
  /// The key the document's fingerprints are made with: format 1's salt, or
  /// the key file's key when it is the one the document names; "" when none.
  std::string key_hex;
  /// The records by their fingerprint's first 64 bits.
  std::unordered_multimap<uint64_t, size_t> index;

  /// The record whose fingerprint is `fingerprint` for `host_name`, or nullptr.
  const HostRecord* Find(std::string_view host_name, std::string_view fingerprint) const;
  /// The record of host `index` for its present settings, or nullptr.
  const HostRecord* Find(const HostEntries& hosts, size_t index) const;
};

/// Reads velmor.state and its key from `home`. A missing file is an empty
/// state.
StateView ReadStateView(const platform::Directory& home);

class StateStore {
 public:
  /// `directory` is the open home directory that holds the state file and
  /// its key and must outlive the store; `lock_path` names the lock file
  /// where the system needs one (see platform::DirectoryLock). A key file
  /// that is made gets the access of `config_file`'s where the system can
  /// copy it.
  StateStore(const platform::Directory& directory, std::string lock_path,
             platform::FileLocation config_file);

  /// Reads the file. One that cannot be used gives one line on standard
  /// error and counts as empty; it is replaced on the next write. Lines that
  /// cannot be read give one line too and are left out. `now` is the run's
  /// time.
  void Load(int64_t now);

  /// The record of host `index` for its present settings, or nullptr; its
  /// fingerprint is computed once per run.
  const HostRecord* Find(const HostEntries& hosts, size_t index);

  /// Keeps `record` (its host name and fingerprint are filled in on Commit)
  /// as host `index`'s new record.
  void Record(size_t index, HostRecord record);

  /// The Force remembered for the configuration file with `file_stamp`, or
  /// nullptr.
  const ForceRecord* FindForce(std::string_view file_stamp) const;
  /// Remembers a Force that was honoured but could not be reset.
  void RememberForce(ForceRecord force) { new_force_ = std::move(force); }

  /// The number of hosts whose record changed so far (what Commit would write).
  size_t changed_records() const { return pending_.size(); }

  /// Writes the recorded changes, when there are any (or entries found need
  /// their use noted, or are of the earlier format): under the lock the file
  /// is read again, so that records written by another run meanwhile stay,
  /// and then replaced. A failure gives one line on standard error. Raises
  /// nothing.
  void Commit(const HostEntries& hosts);

 private:
  const std::string& FingerprintOf(const HostEntries& hosts, size_t index,
                                   const std::string& key_hex);

  const platform::Directory& directory_;
  platform::FileLocation file_;
  platform::FileLocation key_file_;
  platform::FileLocation config_file_;
  std::string lock_path_;
  int64_t now_ = 0;
  StateView loaded_;
  std::optional<std::string> loaded_stamp_;  // the file's stamp when it was read
  // Per host: its fingerprint under fingerprint_key_ ("" not yet computed).
  std::vector<std::string> fingerprints_;
  std::string fingerprint_key_;
  std::optional<platform::HmacSha256Key> signer_;  // keyed with fingerprint_key_
  std::vector<size_t> found_;  // hosts whose record was found
  size_t host_count_ = 0;      // the hosts Find was asked about
  bool write_needed_ = false;  // a found record needs its use noted or converting
  // The new records, and the host of each.
  std::vector<HostRecord> pending_;
  std::vector<size_t> pending_hosts_;
  std::optional<ForceRecord> new_force_;
};

}  // namespace velmor
