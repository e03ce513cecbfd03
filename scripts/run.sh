#!/usr/bin/env bash
# Installs what is missing, builds the station and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
source scripts/buildconf.sh

BUILD=build/release
cmake -S . -B "$BUILD" "${TAVO_RELEASE_ARGS[@]}" -DTAVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

if [ -x "$BUILD/src/tavobench" ]; then
  exec "$BUILD/src/tavobench" "$@"
fi
echo "Built the libraries, the tool simulator and the benchmarks; the station program itself is not part of the build yet."
