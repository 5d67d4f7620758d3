#!/bin/sh
# Builds a Release program (build-release/velmor) and the bench (build-bench/),
# then measures whole runs of the program against a loopback bed.
#
#   bench/run.sh [bench options]
#
# Options go to velmor_bench: --runs N (10), --warmup N (2), --hosts 1,10,100,1000,
# --only TEXT (scenarios whose name holds TEXT), --no-strace, --lifetime SECONDS.
# The bed's DNS server binds 127.0.0.2:53, so run it as root (or with
# CAP_NET_BIND_SERVICE). Everything stays on loopback and stops by itself.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp /tmp/velmor-bench-build.XXXXXX)
trap 'rm -f "$log"' EXIT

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
rm -f "$log"
exec "$root/build-bench/velmor_bench" --program "$root/build-release/velmor" "$@"
