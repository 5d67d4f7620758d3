#!/usr/bin/env bash
# Builds the one-shot container image of velmor with podman (or buildah) and
# prints its name, e.g. localhost/velmor:1.0.0.
#
#   dist/container/build.sh [--arch amd64|arm64]
#
# The program is built in build-container-ARCH/ (for arm64 with Debian's cross
# compiler, cmake/aarch64-linux-gnu.cmake). The image is FROM scratch: its
# files come from this machine's Debian packages (libc6, libssl3 and
# ca-certificates, for arm64 their :arm64 packages), so nothing is pulled.
# Needs root for podman's storage (or a rootless podman that works here).
set -euo pipefail
cd "$(dirname "$0")/../.."

arch=$(dpkg --print-architecture)
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch=$2; shift 2 ;;
    *) echo "usage: $0 [--arch amd64|arm64]" >&2; exit 2 ;;
  esac
done
case "$arch" in
  amd64) triplet=x86_64-linux-gnu; toolchain=() ;;
  arm64) triplet=aarch64-linux-gnu; toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake) ;;
  *) echo "build.sh: no image for architecture $arch" >&2; exit 2 ;;
esac
version=$(sed -n 's/^project(velmor VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)
image=localhost/velmor:$version
[ "$arch" = "$(dpkg --print-architecture)" ] || image=$image-$arch
limit=$((10 * 1000 * 1000))  # octets: the image stays below 10 MB

if command -v podman >/dev/null; then builder=(podman build)
elif command -v buildah >/dev/null; then builder=(buildah bud)
else echo "build.sh: needs podman or buildah (apt-get install podman)" >&2; exit 1
fi

build=build-container-$arch
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMOR_HOME_DIR=/var/lib/velmor \
  -DVELMOR_BUILD_TESTS=OFF "${toolchain[@]}" >"$build.log" 2>&1 ||
  { cat "$build.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target velmor >>"$build.log" 2>&1 ||
  { tail -n 30 "$build.log" >&2; exit 1; }

context=$build/image
rm -rf "$context"
root=$context/rootfs
mkdir -p "$root/usr/bin" "$root/usr/lib/$triplet" "$root/etc/ssl/certs" "$root/usr/lib/ssl" \
  "$context/home"
strip_tool=strip
[ "$arch" = amd64 ] || strip_tool=$triplet-strip
"$strip_tool" -o "$root/usr/bin/velmor" "$build/velmor"

# The libraries: those the program and each library name (DT_NEEDED), and
# libssl.so.3 with libcrypto.so.3, which the program opens itself when it
# first fetches an https URL. All from the multiarch folders of the packages.
find_library() {
  local dir
  for dir in "/lib/$triplet" "/usr/lib/$triplet"; do
    [ -e "$dir/$1" ] && { readlink -f "$dir/$1"; return 0; }
  done
  echo "build.sh: $1 ($arch) is not installed" >&2
  return 1
}
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
declare -A copied=()
add_library() {
  [ -z "${copied[$1]:-}" ] || return 0
  copied[$1]=1
  local file
  file=$(find_library "$1")
  cp "$file" "$root/usr/lib/$triplet/$1"
  local name
  for name in $(needed "$file"); do add_library "$name"; done
}
for name in $(needed "$root/usr/bin/velmor") libssl.so.3 libcrypto.so.3; do add_library "$name"; done
# The dynamic loader at the path the program names.
interpreter=$(readelf -l "$root/usr/bin/velmor" | sed -n 's/.*interpreter: \(.*\)\]/\1/p')
mkdir -p "$root$(dirname "$interpreter")"
cp "$(readlink -f "$interpreter")" "$root$interpreter"

# The authorities, where OpenSSL looks by default (its OPENSSLDIR is
# /usr/lib/ssl): the bundle alone, which velmor reads when the directory holds
# no hash links.
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
ln -s /etc/ssl/certs/ca-certificates.crt "$root/usr/lib/ssl/cert.pem"
ln -s /etc/ssl/certs "$root/usr/lib/ssl/certs"

# The user database: root, and the unprivileged user the image runs as.
printf '%s\n' 'root:x:0:0:root:/root:/sbin/nologin' \
  'velmor:x:10001:10001:velmor:/var/lib/velmor:/sbin/nologin' >"$root/etc/passwd"
printf '%s\n' 'root:x:0:' 'velmor:x:10001:' >"$root/etc/group"
printf '%s\n' 'passwd: files' 'group: files' 'hosts: files dns' >"$root/etc/nsswitch.conf"
chmod 0700 "$context/home"
cp dist/container/Containerfile "$context/"

"${builder[@]}" --quiet --arch "$arch" --tag "$image" -f "$context/Containerfile" "$context" >/dev/null
size=$(podman image inspect --format '{{.Size}}' "$image" 2>/dev/null ||
       buildah inspect --format '{{.ImageSize}}' "$image" 2>/dev/null || echo 0)
if [ "$size" -gt "$limit" ]; then
  echo "build.sh: $image is $size octets, above $limit" >&2
  exit 1
fi
echo "$image"
