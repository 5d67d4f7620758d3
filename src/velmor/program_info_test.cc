#include "velmor/program_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor {
namespace {

// The files that "exist" for these cases.
bool IsTestFile(const std::string& path) {
  return path == "velmor.ini" || path == "--verbose" || path == "-n" || path == "./-n" ||
         path == "-x";
}

TEST(CommandLine, OptionsComeFirstAndExistingFilesAreConfigurations) {
  struct Case {
    std::vector<std::string> arguments;
    bool dry_run, verbose, help, version;
    const char* configuration;  // nullptr: none
    const char* usage_error;    // nullptr: none
  };
  const Case cases[] = {
      {{}, false, false, false, false, nullptr, nullptr},
      {{"-n", "-v", "velmor.ini"}, true, true, false, false, "velmor.ini", nullptr},
      {{"--dry-run", "-v"}, true, true, false, false, nullptr, nullptr},
      {{"-h", "-V"}, false, false, true, true, nullptr, nullptr},
      // An option is the option even where a file has its name; such a file
      // is named through its directory. Another existing file whose name
      // starts with "-" is a configuration; after it options no longer count,
      // and other arguments are ignored.
      {{"--verbose"}, false, true, false, false, nullptr, nullptr},
      {{"-n"}, true, false, false, false, nullptr, nullptr},
      {{"-n", "./-n"}, true, false, false, false, "./-n", nullptr},
      {{"-x", "-n"}, false, false, false, false, "-x",
       "option '-n' after the configuration file '-x'; options come first"},
      {{"velmor.ini", "--verbose"}, false, false, false, false, "velmor.ini",
       "option '--verbose' after the configuration file 'velmor.ini'; options come first"},
      {{"velmor.ini", "extra", "velmor.ini"}, false, false, false, false, "velmor.ini", nullptr},
      // A missing file is still the configuration argument (the run says so).
      {{"-n", "missing.ini", "extra"}, true, false, false, false, "missing.ini", nullptr},
      {{"missing.ini", "--bogus"}, false, false, false, false, "missing.ini",
       "unknown option '--bogus'"},
      // Unknown options, other spellings and bundles.
      {{"--bogus", "velmor.ini"}, false, false, false, false, nullptr, "unknown option '--bogus'"},
      {{"-nv"}, false, false, false, false, nullptr, "unknown option '-nv'"},
      {{"--HELP"}, false, false, false, false, nullptr, "unknown option '--HELP'"},
      {{"-"}, false, false, false, false, nullptr, "unknown option '-'"},
      {{"-n", "--verbose=1"}, true, false, false, false, nullptr, "unknown option '--verbose=1'"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& argument : c.arguments) name += "[" + argument + "]";
    SCOPED_TRACE(name);
    const CommandLine got = ReadCommandLine(c.arguments, IsTestFile);
    EXPECT_EQ(got.dry_run, c.dry_run);
    EXPECT_EQ(got.verbose, c.verbose);
    EXPECT_EQ(got.help, c.help);
    EXPECT_EQ(got.version, c.version);
    EXPECT_EQ(got.configuration.value_or("(none)"),
              c.configuration ? c.configuration : "(none)");
    EXPECT_EQ(got.usage_error.value_or("(none)"), c.usage_error ? c.usage_error : "(none)");
  }
}

}  // namespace
}  // namespace velmor
