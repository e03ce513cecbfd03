#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in the
# sanitizer build (ASan+UBSan, clang; fuzz targets and benchmarks are built
# here only) and in the build that scripts/run.sh ships (same compiler, flags
# and build type), so that faults depending on the compiler or the optimiser
# show. First, the sources are checked against the root .clang-format
# (scripts/format.sh formats them). Arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
source scripts/buildconf.sh

SANITIZE_BUILD=${TAVO_TEST_BUILD:-build/test}
RELEASE_BUILD=${TAVO_RELEASE_TEST_BUILD:-build/release-tests}
JOBS=${TAVO_JOBS:-$(nproc)}

status=0
echo "== format (scripts/format.sh --check)"
scripts/format.sh --check || { echo "format: run scripts/format.sh"; status=1; }

tavo_configure "$SANITIZE_BUILD" "${TAVO_SANITIZE_ARGS[@]}"
tavo_configure "$RELEASE_BUILD" "${TAVO_RELEASE_ARGS[@]}" \
  -DTAVO_BUILD_BENCH=OFF -DTAVO_BUILD_FUZZ=OFF
tavo_build "$SANITIZE_BUILD" -j "$JOBS"
tavo_build "$RELEASE_BUILD" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
echo "== sanitizer build ($SANITIZE_BUILD)"
ctest --test-dir "$SANITIZE_BUILD" --output-on-failure -j "$JOBS" "$@" || status=1
echo "== shipped build ($RELEASE_BUILD)"
ctest --test-dir "$RELEASE_BUILD" --output-on-failure -j "$JOBS" "$@" || status=1
exit $status
