#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer, LeakSanitizer) in build-fuzz/ and runs each for a bounded time on
# a copy of its seed corpus. Fails when any target crashes, leaks, hangs past
# the per-input time-out, runs out of memory or reports undefined behaviour.
# Prints, per target, the executions and the coverage (cov:, ft:) that
# libFuzzer reports for the seed corpus and at the end of the run.
#
# Usage: fuzz/run_fuzzers.sh [target...]      (default: every target)
# Environment: FUZZ_SECONDS (default 30) per target; BUILD_DIR (default
# <repo>/build-fuzz).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$repo/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
all_targets=(dns_reply http_response url cookie profile utf8 state_file netlink_address
             held_reports provider_answer xml api_answer retry_after dns_stream)
targets=("$@")
[[ ${#targets[@]} -ne 0 ]] || targets=("${all_targets[@]}")

# Largest input per target: enough to reach each reader's own bounds (the
# 16384-octet HTTP line, the 8192-octet cookie and datagram caps), small
# enough to keep the executions fast.
declare -A max_len=(
  [dns_reply]=8192 [http_response]=20000 [url]=4096
  [cookie]=10000 [profile]=8192 [utf8]=4096 [state_file]=8192
  [netlink_address]=4096 [held_reports]=8192 [provider_answer]=8192 [xml]=70000
  [api_answer]=16384 [retry_after]=256 [dns_stream]=20000
)

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_fuzzers: $tool is missing (apt-get install clang libclang-rt-14-dev)" >&2
    exit 2
  fi
done

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DVELMOR_FUZZ=ON -DVELMOR_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 2; }
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}" >"$build/build.log" 2>&1 ||
  { tail -n 60 "$build/build.log" >&2; exit 2; }

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

run_dir="$build/fuzz-run"
rm -rf "$run_dir"
mkdir -p "$run_dir"

# All targets run at once: each run is bounded by wall-clock time, so the
# whole takes about FUZZ_SECONDS however many cores there are.
declare -A pids=()
for target in "${targets[@]}"; do
  work="$run_dir/$target"
  mkdir -p "$work/corpus"
  cp "$repo/fuzz/corpus/$target/"* "$work/corpus/"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$target]}" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" >"$work/log" 2>&1 &
  pids[$target]=$!
done

failed=()
printf '%-16s %12s %8s %8s %8s %8s  %s\n' target executions seed_cov seed_ft cov ft result
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  log="$run_dir/$target/log"
  inited="$(grep -E '^#[0-9]+[[:space:]]+INITED' "$log" | tail -n 1 || true)"
  final="$(grep -E 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)"
  runs="$(sed -nE 's/^Done ([0-9]+) runs in .*/\1/p' "$log" | tail -n 1)"
  field() { sed -nE "s/.*$1: ([0-9]+).*/\1/p" <<<"$2"; }
  result=ok
  if [[ $status -ne 0 ]] || grep -qE '^(==[0-9]+== ?ERROR|SUMMARY: )' "$log"; then
    result="FAILED (exit $status)"
    failed+=("$target")
  fi
  printf '%-16s %12s %8s %8s %8s %8s  %s\n' "$target" "${runs:-?}" \
    "$(field cov "$inited")" "$(field ft "$inited")" \
    "$(field cov "$final")" "$(field ft "$final")" "$result"
done

for target in "${failed[@]}"; do
  work="$run_dir/$target"
  echo
  echo "=== $target: the end of its log ($work/log)"
  tail -n 60 "$work/log"
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [[ -e "$artifact" ]] || continue
    echo "--- reproducer $artifact (base64):"
    base64 -w 0 "$artifact"
    echo
  done
done

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "run_fuzzers: ${#failed[@]} target(s) failed: ${failed[*]}" >&2
  exit 1
fi
echo "run_fuzzers: every target ran ${seconds}s without a finding"
