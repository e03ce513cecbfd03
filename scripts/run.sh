#!/usr/bin/env bash
# Installs what is missing, builds the station and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
source scripts/buildconf.sh

# The station and what it needs only: no tests, no benchmarks.
BUILD=build/release
tavo_configure "$BUILD" "${TAVO_RELEASE_ARGS[@]}" -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF
tavo_build "$BUILD" --target tavo_bench -j "$(nproc)"

exec "$BUILD/src/tavo_bench" "$@"
