#!/usr/bin/env bash
# The container image: builds it (dist/container/build.sh) and runs it once
# against loopback stand-ins in a private network namespace
# (tests/container/check_image.py). Needs root and podman or buildah; .ci/run
# installs them.
#
#   bash .ci/container.sh [--arch arm64]
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
image=$(dist/container/build.sh "$@")
echo "built $image in $((SECONDS - start)) s"
unshare -n sh -c 'ip link set lo up && exec python3 tests/container/check_image.py "$1"' - "$image"
echo "image built and checked in $((SECONDS - start)) s"
