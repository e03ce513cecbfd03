#!/usr/bin/env bash
# Builds the benchmarks in the configuration the station ships in (the one
# scripts/run.sh builds: same compiler, flags and build type) and runs them.
# The benchmarks that scripts/test.sh builds are the sanitizer build's, whose
# figures are three to five times slower: goals are judged on these.
#
#   scripts/bench.sh                  build, then run every benchmark
#   scripts/bench.sh road toolimg     build, then run bench_road and bench_toolimg
#   scripts/bench.sh --build-only     build only
# Arguments after "--" go to each benchmark (e.g. -- --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
source scripts/buildconf.sh

BUILD=${TAVO_BENCH_BUILD:-build/bench}
tavo_configure "$BUILD" "${TAVO_RELEASE_ARGS[@]}" -DTAVO_BUILD_FUZZ=OFF -DTAVO_BUILD_BENCH=ON

names=() args=() build_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --build-only) build_only=1 ;;
    --) shift; args=("$@"); break ;;
    *) names+=("bench_${1#bench_}") ;;
  esac
  shift
done
if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < <(ninja -C "$BUILD" -t targets all | grep -o '^bench_[a-z0-9_]*' | sort -u)
fi
tavo_build "$BUILD" -j "${TAVO_JOBS:-$(nproc)}" --target "${names[@]}"
[ $build_only -eq 1 ] && exit 0

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for b in "${names[@]}"; do
  echo "== $b"
  "$BUILD/bench/$b" "${args[@]}"
done
