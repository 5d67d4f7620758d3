/// The run's view of velmor.state: read once before the host walk, the
/// records of the hosts it handles collected during the walk, and written
/// back once at the end of the run, under an exclusive lock, only when a
/// record changed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/files.h"
#include "velmor/settings.h"
#include "velmor/state_file.h"

namespace velmor {

/// The state file and its lock file in the home directory.
inline constexpr char kStateFileName[] = "velmor.state";
inline constexpr char kStateLockFileName[] = "velmor.state.lock";

/// The fingerprint of a host's settings: HMAC-SHA-256 keyed with the salt
/// (its octets, from the hexadecimal text) over the host name, the update URL
/// template, the user name and the password, each preceded by its length in
/// eight octets, as 64 hexadecimal digits.
std::string HostFingerprint(std::string_view salt_hex, std::string_view host_name,
                            std::string_view update_url, std::string_view user_name,
                            std::string_view password);

/// Reads the state file at `file` into `out`. A missing file reads as an
/// empty state. Returns nothing when read, else the reason why the file
/// cannot be used ("Permission denied", "cut short", ...).
std::optional<std::string> ReadStateFile(const platform::FileLocation& file,
                                         StateDocument* out);

/// The record of host `index` for its present settings in `document`, or
/// nullptr.
const HostRecord* FindHostRecord(const StateDocument& document, const HostEntries& hosts,
                                 size_t index);

class StateStore {
 public:
  /// `directory` is the open home directory that holds `file` and must
  /// outlive the store; `lock_path` names the lock file where the system
  /// needs one (see platform::DirectoryLock).
  StateStore(platform::FileLocation file, const platform::Directory& directory,
             std::string lock_path);

  /// Reads the file. One that cannot be used gives one line on standard
  /// error and counts as empty; it is replaced on the next write.
  void Load();

  const HostRecord* Find(const HostEntries& hosts, size_t index) const {
    return FindHostRecord(loaded_, hosts, index);
  }

  /// Keeps `record` (its host name and fingerprint are filled in on Commit)
  /// as host `index`'s new record.
  void Record(size_t index, HostRecord record) { changes_[index] = std::move(record); }

  /// The number of hosts whose record changed so far (what Commit would write).
  size_t changed_records() const { return changes_.size(); }

  /// Writes the recorded changes, when there are any: under the lock the file
  /// is read again, so that records written by another run meanwhile stay
  /// and its salt is used, and then replaced. A failure gives one line on
  /// standard error. Raises nothing.
  void Commit(const HostEntries& hosts);

 private:
  platform::FileLocation file_;
  const platform::Directory& directory_;
  std::string lock_path_;
  StateDocument loaded_;
  std::map<size_t, HostRecord> changes_;
};

}  // namespace velmor
