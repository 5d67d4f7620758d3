#!/usr/bin/env bash
# velmor for arm64, on an amd64 Debian machine: cross-builds it with Debian's
# cross compiler against the arm64 packages of a multiarch system, runs the
# unit tests and a small set of end-to-end tests under qemu-user, builds the
# arm64 Debian package (dpkg-buildpackage -aarm64) and the arm64 container
# image, and checks the image like the amd64 one. Needs root; installs what it
# lacks (dpkg --add-architecture arm64, then apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
step() { echo "-- $* (at $((SECONDS - start)) s)"; }
fail() { echo "arm64 check failed: $*" >&2; exit 1; }
jobs=$(nproc)
build=build-arm64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step "tools"
updated=
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
need=()
command -v aarch64-linux-gnu-g++ >/dev/null || need+=(crossbuild-essential-arm64)
command -v qemu-aarch64-static >/dev/null || need+=(qemu-user-static)
[ -f /usr/include/aarch64-linux-gnu/openssl/opensslconf.h ] || need+=(libssl-dev:arm64)
[ -f /usr/lib/aarch64-linux-gnu/libgtest.a ] || need+=(libgtest-dev:arm64)
# The test programs load the C++ runtime; the program itself links it in.
[ -f /usr/lib/aarch64-linux-gnu/libstdc++.so.6 ] || need+=(libstdc++6:arm64)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

# The tests bind port 53 on 127.0.0.x: in a private network namespace where
# one can be made, so that a native suite running meanwhile is not disturbed.
isolated() {
  if unshare -n true 2>/dev/null; then
    unshare -n sh -c 'ip link set lo up && exec "$@"' - "$@"
  else
    "$@"
  fi
}

step "cross build ($build, cmake/aarch64-linux-gnu.cmake)"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DVELMOR_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
readelf -h "$build/velmor" | grep -q 'Machine: *AArch64' || fail "$build/velmor is not an arm64 program"

step "unit tests and fuzz corpus replays under qemu-user"
isolated ctest --test-dir "$build" -j"$jobs" -E '^(e2e|package)\.' --output-on-failure

# A few end-to-end files cover what differs on another processor: an update
# and its answer words, https with the arm64 libssl loaded at run time, the
# exit codes, and the console's line handling.
e2e=(test_host_update test_tls test_outcomes test_journal)
step "end-to-end tests under qemu-user: ${e2e[*]}"
(cd tests/e2e && VELMOR_EMULATOR=qemu-aarch64-static VELMOR_PROGRAM="$PWD/../../$build/velmor" \
  isolated python3 -m unittest "${e2e[@]}")

step "dpkg-buildpackage -aarm64"
mkdir "$work/velmor"
git ls-files -z --cached --others --exclude-standard | grep -zv '^build' |
  tar --null -T - -cf - | tar -xf - -C "$work/velmor"
(cd "$work/velmor" && dpkg-buildpackage -aarm64 -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -n 40 "$work/build.log"; fail "dpkg-buildpackage -aarm64"; }
deb=$(echo "$work"/velmor_*_arm64.deb)
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "$deb is not for arm64"
dpkg-deb -x "$deb" "$work/root"
readelf -h "$work/root/usr/bin/velmor" | grep -q 'Machine: *AArch64' || fail "the package's program is not arm64"
# The packaged program runs: a first run in a fresh home writes the template.
mkdir "$work/home"
set +e
VELMOR_HOME="$work/home" qemu-aarch64-static "$work/root/usr/bin/velmor" </dev/null >"$work/run.log" 2>&1
code=$?
set -e
[ "$code" -eq 8 ] || { cat "$work/run.log"; fail "the packaged program's first run: exit $code"; }
grep -q '^MyIPUrl=' "$work/home/velmor.ini" || fail "the packaged program wrote no template"
mkdir -p build-arm64-deb
cp "$work"/velmor_*_arm64.deb build-arm64-deb/
ls -l build-arm64-deb/

step "the arm64 container image"
bash .ci/container.sh --arch arm64

step "done in $((SECONDS - start)) s"
