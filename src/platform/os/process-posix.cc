// POSIX systems hand main() the arguments and the environment as the bytes
// that were typed, which on a UTF-8 system are UTF-8 already.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/run_end.h"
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

// The environment of a started program: this process's own, the names that
// `extra` sets left out, then `extra`.
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [extra_name, value] : extra) replaced = replaced || extra_name == name;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The spawn attributes and file actions of a started program, released on
// every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A process group of its own (so that it can be killed with all it started),
// no signal blocked, and the signals that this process ignores (SIGPIPE, see
// PrepareConsole) back at their defaults, since ignoring is inherited.
void PrepareSpawn(SpawnSetup& setup) {
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, STDERR_FILENO, STDOUT_FILENO);
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for `child` until `limit` has passed; true with its wait status when
// it ended. The pause between looks grows from 1 to 50 ms.
bool WaitUntil(pid_t child, std::chrono::steady_clock::time_point limit, int* status) {
  long pause_ns = 1000000;
  for (;;) {
    pid_t ended = waitpid(child, status, WNOHANG);
    if (ended == child) return true;
    if (ended < 0 && errno != EINTR) {
      *status = 0;
      return true;  // not ours to wait for any more; nothing is left to kill
    }
    if (std::chrono::steady_clock::now() >= limit || RunStopRequested()) return false;
    struct timespec pause {0, pause_ns};
    nanosleep(&pause, nullptr);
    pause_ns = std::min(pause_ns * 2, 50000000L);
  }
}

}  // namespace

ProgramEnd RunProgram(const ProgramStart& start) {
  ProgramEnd end;
  if (RunStopRequested()) {
    end.reason = "the run was stopped";
    return end;
  }
  struct stat status {};
  if (stat(start.path.c_str(), &status) != 0) {
    end.reason = SystemReason(errno);
    return end;
  }
  if (!S_ISREG(status.st_mode)) {
    end.reason = "not a regular file";
    return end;
  }
  if (access(start.path.c_str(), X_OK) != 0) {
    end.reason = SystemReason(errno);
    return end;
  }
  std::vector<std::string> argument_texts{start.path};
  argument_texts.insert(argument_texts.end(), start.arguments.begin(), start.arguments.end());
  std::vector<std::string> environment_texts = EnvironmentWith(start.environment);
  std::vector<char*> argv = PointersTo(argument_texts);
  std::vector<char*> envp = PointersTo(environment_texts);

  SpawnSetup setup;
  PrepareSpawn(setup);
  const auto limit = WaitEnd(std::chrono::steady_clock::now() + start.time_limit);
  pid_t child = -1;
  if (int error = posix_spawn(&child, start.path.c_str(), &setup.actions, &setup.attributes,
                              argv.data(), envp.data())) {
    end.reason = SystemReason(error);
    return end;
  }
  int wait_status = 0;
  if (WaitUntil(child, limit, &wait_status)) {
    end.outcome = ProgramEnd::Outcome::kExited;
    end.exit_code = ExitCodeOf(wait_status);
    return end;
  }
  // The group is the child's pid; everything it started and kept there goes.
  kill(-child, SIGKILL);
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  end.outcome =
      RunStopRequested() ? ProgramEnd::Outcome::kStopped : ProgramEnd::Outcome::kKilled;
  return end;
}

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
