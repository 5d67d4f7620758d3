#include "launcher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bench {

Launcher::Launcher(const std::string& launcher_path, int lifetime_seconds) {
  int down[2];
  int up[2];
  if (pipe2(down, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  if (pipe2(up, O_CLOEXEC) != 0) {
    close(down[0]);
    close(down[1]);
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  }
  std::string lifetime = std::to_string(lifetime_seconds);
  char* argv[] = {const_cast<char*>(launcher_path.c_str()), lifetime.data(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    if (dup2(down[0], 0) < 0 || dup2(up[1], 1) < 0) _exit(126);
    execv(argv[0], argv);
    _exit(127);
  }
  close(down[0]);
  close(up[1]);
  to_launcher_ = down[1];
  from_launcher_ = up[0];
  if (pid_ < 0) throw std::runtime_error("fork: " + std::string(strerror(errno)));
}

Launcher::~Launcher() {
  if (to_launcher_ >= 0) close(to_launcher_);
  if (from_launcher_ >= 0) close(from_launcher_);
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

LaunchResult Launcher::Run(const LaunchRequest& request) {
  LaunchResult result;
  if (!SendRequest(to_launcher_, request) || !ReceiveResult(from_launcher_, &result)) {
    throw std::runtime_error("the launcher stopped answering");
  }
  return result;
}

}  // namespace bench
