#include "velmor/home_directory.h"

#include "platform/os/files.h"
#include "platform/os/process.h"
#include "velmor/run_update.h"

namespace velmor {

HomeDirectory ChooseHomeDirectory(const std::optional<std::string>& from_environment,
                                  std::string_view from_build, std::string program_directory) {
  // An empty VELMOR_HOME counts as unset, as an empty value does for most
  // variables that name a place; it can then be cleared in a unit file.
  if (from_environment && !from_environment->empty()) {
    return {*from_environment, HomeDirectory::Origin::kEnvironment};
  }
  if (!from_build.empty()) return {std::string(from_build), HomeDirectory::Origin::kBuild};
  return {std::move(program_directory), HomeDirectory::Origin::kProgramDirectory};
}

HomeDirectory FindHomeDirectory() {
  // VELMOR_HOME_DIR is the build's default, a string literal ("" for none).
  return ChooseHomeDirectory(platform::EnvironmentVariable(kHomeVariable), VELMOR_HOME_DIR,
                             platform::ProgramDirectory());
}

std::string DescribeOrigin(HomeDirectory::Origin origin) {
  switch (origin) {
    case HomeDirectory::Origin::kProgramDirectory:
      return "the program's directory";
    case HomeDirectory::Origin::kBuild:
      return "set at build time";
    case HomeDirectory::Origin::kEnvironment:
      return std::string("from ") + kHomeVariable;
  }
  return {};
}

std::optional<platform::Directory> EnterHomeDirectory(const HomeDirectory& home) {
  // The program's own directory exists as long as the program runs, and a
  // run there keeps the identity it was started with.
  const bool named = home.origin != HomeDirectory::Origin::kProgramDirectory;
  platform::Directory directory;
  std::optional<std::string> reason = directory.Open(
      home.path, named ? platform::Directory::PathCheck::kNoDirectoryWritableByOthers
                       : platform::Directory::PathCheck::kNone);
  if (!reason && named) reason = platform::AdoptOwnerOf(directory);
  if (!reason) return directory;
  ReportDiagnostic("home directory '" + home.path + "' (" + DescribeOrigin(home.origin) +
                   "): " + *reason);
  return std::nullopt;
}

}  // namespace velmor
