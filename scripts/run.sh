#!/usr/bin/env bash
# Installs what is missing, builds the station and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
source scripts/buildconf.sh

BUILD=build/release
tavo_configure "$BUILD" "${TAVO_RELEASE_ARGS[@]}" -DTAVO_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"

exec "$BUILD/src/tavo_bench" "$@"
