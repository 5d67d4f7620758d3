// Placeholder until the file layer lands.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/files.h"

namespace platform {
std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "./";
  std::string full(path, static_cast<size_t>(n));
  return full.substr(0, full.rfind('/') + 1);
}
bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
std::optional<std::string> ReadWholeFile(const std::string&, size_t) { return std::nullopt; }
void ReplaceFileAtomically(const std::string&, const std::string&) {
  throw Error(kind::kIniFile, "not built yet");
}
}  // namespace platform
