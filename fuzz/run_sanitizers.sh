#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole CTest suite there: the unit tests, the corpus
# replays and the end-to-end tests, which then drive the instrumented program.
#
# LeakSanitizer is part of the AddressSanitizer build. A sanitizer report ends
# the process with a non-zero status (an error or a leak at exit: 1; undefined
# behaviour: abort, since the build does not recover from it), and the
# end-to-end tests check the program's exit code, so a report fails the test
# that caused it. (Checked once with a deliberate leak in main: every run of
# the program then exited 1 and every end-to-end case failed.)
#
# Usage: fuzz/run_sanitizers.sh [extra ctest arguments]
# Environment: BUILD_DIR (default <repo>/build-asan).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$repo/build-asan}"
jobs="$(nproc)"

mkdir -p "$build"
cmake -S "$repo" -B "$build" -DVELMOR_SANITIZE=ON -DVELMOR_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 2; }
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 ||
  { tail -n 60 "$build/build.log" >&2; exit 2; }

# The unit tests and the replays inherit these. The end-to-end harness starts
# the program with a clean environment, where the same behaviour holds by the
# sanitizers' defaults (leak detection on, exit status 1) and by the build's
# -fno-sanitize-recover.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

ctest --test-dir "$build" --output-on-failure -j"${VELMOR_TEST_JOBS:-$jobs}" "$@"
echo "run_sanitizers: the whole suite passed under AddressSanitizer, LeakSanitizer and UBSan"
