// POSIX systems hand main() the arguments and the environment as the bytes
// that were typed, which on a UTF-8 system are UTF-8 already.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/system_reason-posix.h"

namespace platform {

namespace {

using posix::SystemReason;

// A bound on the room for one entry of the user database.
constexpr size_t kMaxUserEntryOctets = 1 << 20;

// The primary group of `user` from the user database. A user without an
// entry has no group to take on, and one whose group is root's would keep
// root's files within reach; both are refused.
std::optional<std::string> GroupOfUser(uid_t user, std::optional<gid_t>* group) {
  const std::string who = "the owner (user " + std::to_string(user) + ")";
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int error;
  while ((error = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < kMaxUserEntryOctets) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0) return "cannot read the user database for " + who + ": " + SystemReason(error);
  if (found == nullptr) return who + " has no entry in the user database";
  if (entry.pw_gid == 0) return who + " has group 0 (root) in the user database";
  *group = entry.pw_gid;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> AdoptOwnerOf(const Directory& directory) {
  if (geteuid() != 0) return std::nullopt;
  struct stat status {};
  if (fstat(directory.descriptor(), &status) != 0) return SystemReason(errno);
  if (status.st_uid == 0) return std::nullopt;

  const uid_t user = status.st_uid;
  // The group is the owner's own, from the user database, never the
  // directory's: a home set up with a plain chown still has root's group.
  std::optional<gid_t> group;
  if (std::optional<std::string> reason = GroupOfUser(user, &group)) return reason;
  const std::string owner = "the owner's identity (user " + std::to_string(user) + ", group " +
                            std::to_string(*group) + ")";
  // The groups go first: once the user is no longer root they cannot be
  // changed any more. Supplementary groups are dropped, not read.
  if (setgroups(0, nullptr) != 0 || setgid(*group) != 0 || setuid(user) != 0) {
    return "cannot take on " + owner + ": " + SystemReason(errno);
  }
  // As root, setuid() changes the real, effective and saved user alike; a
  // process that can still become root again has not let go of it.
  if (getuid() != user || geteuid() != user || getgid() != *group || getegid() != *group ||
      setuid(0) == 0) {
    return "root privileges remain after taking on " + owner;
  }
  return std::nullopt;
}

}  // namespace platform
