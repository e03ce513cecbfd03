#!/usr/bin/env bash
# Installs what is missing, builds the station with ASan+UBSan (clang, so
# the fuzz targets are real libFuzzer binaries) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

BUILD=${TAVO_TEST_BUILD:-build/test}
JOBS=${TAVO_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVO_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@"
