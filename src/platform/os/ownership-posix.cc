#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os/file_location-posix.h"
#include "platform/os/ownership.h"

namespace platform {

namespace {

// A bound on the room for one entry of the user or group database.
constexpr size_t kMaxEntryOctets = 1 << 20;

// The name that `lookup` (getpwuid_r or getgrgid_r, adapted) finds for `id`,
// or `kind` and the number.
template <typename Lookup>
std::string NameOf(unsigned long id, const char* kind, Lookup lookup) {
  std::vector<char> buffer(4096);
  for (;;) {
    std::optional<std::string> name;
    const int error = lookup(buffer, &name);
    if (error == ERANGE && buffer.size() < kMaxEntryOctets) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == 0 && name) return *name;
    return std::string(kind) + " " + std::to_string(id);
  }
}

std::string UserName(uid_t user) {
  return NameOf(user, "user", [user](std::vector<char>& buffer, std::optional<std::string>* name) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
    if (error == 0 && found != nullptr) *name = entry.pw_name;
    return error;
  });
}

std::string GroupName(gid_t group) {
  return NameOf(group, "group",
                [group](std::vector<char>& buffer, std::optional<std::string>* name) {
                  struct group entry {};
                  struct group* found = nullptr;
                  const int error =
                      getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
                  if (error == 0 && found != nullptr) *name = entry.gr_name;
                  return error;
                });
}

}  // namespace

std::optional<FileOwners> OwnersOf(const FileLocation& file) {
  struct stat status {};
  if (fstatat(posix::LookupDirectory(file), posix::LookupName(file).c_str(), &status, 0) != 0) {
    return std::nullopt;
  }
  return FileOwners{UserName(status.st_uid), GroupName(status.st_gid), UserName(geteuid()),
                    GroupName(getegid())};
}

}  // namespace platform
