/// The bench's handle on its launcher process (launcher_main.cc): Start forks
/// and execs it with two pipes, Run sends one request and blocks until the
/// program has ended. Throws std::runtime_error when the launcher cannot be
/// started or stops answering. The destructor closes the pipes (the launcher
/// then ends) and reaps it.
#pragma once

#include <sys/types.h>

#include <string>

#include "launch_protocol.h"

namespace bench {

class Launcher {
 public:
  Launcher(const std::string& launcher_path, int lifetime_seconds);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  LaunchResult Run(const LaunchRequest& request);

 private:
  pid_t pid_ = -1;
  int to_launcher_ = -1;
  int from_launcher_ = -1;
};

}  // namespace bench
