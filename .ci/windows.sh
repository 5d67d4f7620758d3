#!/usr/bin/env bash
# The Windows build, tested under Wine: installs the MinGW-w64 cross compiler
# and Wine when missing, builds OpenSSL (from Debian's source package) and
# GoogleTest for MinGW once into a cache folder outside the repository, builds
# build-windows/velmor.exe and runs the unit and end-to-end tests under Wine.
#
# Environment: VELMOR_WIN_CACHE (default /var/cache/velmor-win) holds the
# dependency builds and the Wine prefix; VELMOR_WIN_BUILD (default
# build-windows) is the build folder, relative to the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

cache=${VELMOR_WIN_CACHE:-/var/cache/velmor-win}
build=${VELMOR_WIN_BUILD:-build-windows}
jobs=$(nproc)
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
started=$(date +%s)

step() { echo "== windows: $* ($(($(date +%s) - started)) s)"; }

# --- packages ----------------------------------------------------------------
step "packages"
need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
command -v wine >/dev/null || need+=(wine)
command -v dpkg-source >/dev/null || need+=(dpkg-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v make >/dev/null || need+=(make)
command -v perl >/dev/null || need+=(perl)
command -v python3 >/dev/null || need+=(python3)
command -v openssl >/dev/null || need+=(openssl)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

mkdir -p "$cache"

# --- OpenSSL for mingw64, static ----------------------------------------------
# Source entries for the archive the machine already uses. The security
# archive serves no sources here, so only the main archive's suites are taken.
add_source_entries() {
  local list=/etc/apt/sources.list.d/velmor-deb-src.sources
  [ -f "$list" ] && return 0
  python3 - "$list" <<'EOF'
import glob, re, sys
stanzas = []
for path in glob.glob("/etc/apt/sources.list.d/*.sources"):
    for block in open(path).read().split("\n\n"):
        fields = dict(re.findall(r"^(\S+):\s*(.*)$", block, re.M))
        if "deb" in fields.get("Types", "").split() and "security" not in fields.get("URIs", ""):
            fields["Types"] = "deb-src"
            stanzas.append("\n".join("%s: %s" % item for item in fields.items()))
for path in ["/etc/apt/sources.list"] + glob.glob("/etc/apt/sources.list.d/*.list"):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        parts = line.split()
        if len(parts) >= 4 and parts[0] == "deb" and "security" not in line:
            options = [p for p in parts[1:] if p.startswith("[")]
            rest = [p for p in parts[1:] if not p.startswith("[")]
            stanzas.append("Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s"
                           % (rest[0], rest[1], " ".join(rest[2:])))
if not stanzas:
    sys.exit("no Debian archive found in the apt sources")
open(sys.argv[1], "w").write("\n\n".join(stanzas) + "\n")
EOF
  apt-get update -qq
}

if [ ! -f "$cache/openssl/lib/libssl.a" ]; then
  step "OpenSSL source"
  add_source_entries
  rm -rf "$cache/src" "$cache/openssl"
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source -qq openssl >/dev/null)
  source_dir=$(find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -n1)
  [ -n "$source_dir" ] || { echo "apt-get source openssl gave no source tree" >&2; exit 1; }
  step "OpenSSL build ($(basename "$source_dir"))"
  # OPENSSLDIR is where a Windows machine keeps OpenSSL's configuration; a
  # folder that only administrators may write, as OpenSSL's own default.
  (cd "$source_dir" &&
    ./Configure mingw64 no-shared no-tests no-engine no-module \
      --cross-compile-prefix=x86_64-w64-mingw32- \
      --prefix="$cache/openssl" --libdir=lib \
      "--openssldir=C:/Program Files/Common Files/SSL" >/dev/null &&
    make -s -j"$jobs" build_libs >/dev/null &&
    make -s install_dev >/dev/null)
  rm -rf "$cache/src"
fi

# --- GoogleTest for MinGW -------------------------------------------------------
if [ ! -f "$cache/gtest/lib/libgtest.a" ]; then
  step "GoogleTest"
  rm -rf "$cache/gtest-build"
  cmake -S /usr/src/googletest -B "$cache/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVELMOR_WIN_DEPS="$cache" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
    -DCMAKE_INSTALL_PREFIX="$cache/gtest" >/dev/null
  cmake --build "$cache/gtest-build" -j"$jobs" >/dev/null
  cmake --install "$cache/gtest-build" >/dev/null
  rm -rf "$cache/gtest-build"
fi

# --- Wine -------------------------------------------------------------------------
export WINEPREFIX="$cache/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "Wine prefix"
  wineboot -i >/dev/null 2>&1 || true
  # wineboot leaves its own server running, one that ends with its last
  # program; the persistent server below cannot start while it is up, and
  # without that every program start pays for a new server. Wait for it.
  timeout 120 wineserver -w || true
fi
# One Wine server for the whole run, so that every program start is quick;
# it is ended at the end of this script. (It refuses to start when one is
# already running for this prefix, which is as good.)
wineserver -p 2>/dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The first program of a session starts Wine's background services, which
# keep that program's standard output open; start them here, on /dev/null, so
# that no test waits for the end of an output that never ends.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# --- build and test ---------------------------------------------------------------
step "build"
# nlohmann::json is header-only: the build gets a copy of Debian's headers,
# since the cross build looks for headers only in the MinGW sysroot and $cache.
json_include="$repo/$build/json-include"
rm -rf "$json_include"
mkdir -p "$json_include"
cp -r /usr/include/nlohmann "$json_include/"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMOR_WIN_DEPS="$cache" \
  -DVELMOR_JSON_INCLUDE_DIR="$json_include" -DVELMOR_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

step "tests under Wine"
# Wine now and then runs a program without any output reaching the test (seen
# a few times here in full runs, never when a test was run alone); a test that
# fails is run once more, and both runs stay in the log. The native suite gets
# no such second chance.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --repeat until-pass:2

# --- the distribution zip ----------------------------------------------------------
step "zip"
rm -f "$build"/velmor-*-win64.zip
(cd "$build" && cpack -G ZIP >/dev/null)
zip_file=$(echo "$build"/velmor-*-win64.zip)
unpacked="$build/zip-check"
rm -rf "$unpacked"
python3 -m zipfile -l "$zip_file"
python3 -m zipfile -e "$zip_file" "$unpacked"
for file in velmor.exe README.txt velmor-task.xml; do
  [ -f "$unpacked/velmor/$file" ] || { echo "the zip has no velmor/$file" >&2; exit 1; }
done
# Every page of docs/ travels as text.
for page in docs/*.md; do
  name=$(basename "$page" .md).txt
  cmp -s "$page" "$unpacked/velmor/docs/$name" || { echo "the zip has no velmor/docs/$name as $page" >&2; exit 1; }
done
python3 -c 'import sys, xml.etree.ElementTree as tree; tree.parse(sys.argv[1])' \
  "$unpacked/velmor/velmor-task.xml"
# A first run from the unpacked folder writes velmor.ini beside the program.
set +e
(cd "$unpacked" && wine velmor/velmor.exe </dev/null >/dev/null 2>&1)
code=$?
set -e
[ "$code" -eq 8 ] || { echo "velmor.exe from the zip: exit $code, expected 8" >&2; exit 1; }
grep -q '^MyIPUrl=' "$unpacked/velmor/velmor.ini" ||
  { echo "velmor.exe from the zip wrote no velmor.ini" >&2; exit 1; }

step "done"
