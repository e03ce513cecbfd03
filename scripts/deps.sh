#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running the
# station needs. Quick when everything is already there.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ make pkg-config
  lld                                 # linker: links the tests in half the time of GNU ld
  clang libclang-rt-14-dev            # fuzz targets (libFuzzer) and sanitizer build
  ccache
  clang-format                        # scripts/format.sh, checked by scripts/test.sh
  qt6-base-dev qt6-base-dev-tools qt6-serialbus-dev libgl-dev
  libqcustomplot-dev libqcustomplot2.1-qt6
  libsqlite3-dev sqlite3               # sqlite3 shell: reference for the benchmarks
  libzip-dev
  libjemalloc-dev                      # the programs' memory allocator
  libmodbus-dev                        # reference Modbus client for conformance tests
  libbenchmark-dev
  fonts-noto-cjk                       # stands in for the Windows CJK UI font
  libqrencode-dev                      # download-page codes drawn into the resource folder
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
