/// The one assertion of the fuzz targets: a property that does not hold names
/// itself on stderr and stops the process with a trap, which libFuzzer and the
/// corpus replay both report as a crash.
#pragma once

#include <cstdio>

#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__,     \
                   #condition);                                                    \
      __builtin_trap();                                                            \
    }                                                                              \
  } while (false)
