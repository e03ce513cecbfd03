#!/usr/bin/env bash
# Installs what is missing, builds the station and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
source scripts/buildconf.sh

BUILD=build/release
cmake -S . -B "$BUILD" "${TAVO_RELEASE_ARGS[@]}" -DTAVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

exec "$BUILD/src/tavo_bench" "$@"
