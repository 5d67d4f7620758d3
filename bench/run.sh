#!/bin/sh
# Builds a Release program (build-release/velmor), the same program as of an
# earlier commit (the baseline), and the bench (build-bench/), then measures
# whole runs of both, run for run, against a loopback bed.
#
#   bench/run.sh [--base COMMIT | --no-base] [bench options]
#
# --base COMMIT: the baseline (default c797220, the build this round started
# from). It is checked out with `git worktree add --detach` into a cache
# outside the repository ($VELMOR_BENCH_CACHE, default /var/tmp/velmor-bench)
# and built there once; later runs reuse the build. --no-base measures this
# build alone.
# Options go to velmor_bench: --runs N (10), --warmup N (2), --hosts 1,10,100,1000,
# --only TEXT (scenarios whose name holds TEXT), --no-strace, --lifetime SECONDS.
# The bed's DNS server binds 127.0.0.2:53, so run it as root (or with
# CAP_NET_BIND_SERVICE), best in a network namespace of its own:
#   unshare -n sh -c 'ip link set lo up && bench/run.sh'
# Everything stays on loopback and stops by itself.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp /tmp/velmor-bench-build.XXXXXX)
trap 'rm -f "$log"' EXIT

base=c797220
case "${1:-}" in
  --base) base=$2; shift 2 ;;
  --no-base) base=; shift ;;
esac

build() {
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "bench/run.sh: build step failed: $*" >&2
    exit 2
  fi
}

echo "building the program (Release) and the bench ..." >&2
build cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=OFF
build cmake --build "$root/build-release" -j"$jobs"
build cmake -S "$root/bench" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release
build cmake --build "$root/build-bench" -j"$jobs"

set --  --program "$root/build-release/velmor" "$@"
if [ -n "$base" ]; then
  commit=$(git -C "$root" rev-parse --short=7 "$base^{commit}")
  cache=${VELMOR_BENCH_CACHE:-/var/tmp/velmor-bench}/$commit
  if [ ! -x "$cache/build/velmor" ]; then
    echo "building the baseline $commit in $cache ..." >&2
    mkdir -p "$cache"
    if [ ! -f "$cache/src/CMakeLists.txt" ]; then
      build git -C "$root" worktree add --detach "$cache/src" "$commit"
    fi
    build cmake -S "$cache/src" -B "$cache/build" -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=OFF
    build cmake --build "$cache/build" -j"$jobs" --target velmor
  fi
  set -- "$@" --baseline "$cache/build/velmor" --baseline-label "the build of $commit"
fi
rm -f "$log"
exec "$root/build-bench/velmor_bench" "$@"
