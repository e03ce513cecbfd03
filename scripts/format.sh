#!/usr/bin/env bash
# Formats the C++ sources (src, tests, bench, tools) with the root
# .clang-format. With --check nothing is written: the files that differ are
# named and the script fails (scripts/test.sh runs it so).
set -euo pipefail
cd "$(dirname "$0")/.."

args=(-i)
if [ "${1:-}" = --check ]; then args=(--dry-run -Werror); fi

sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
      'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'tools/*.h'
  else
    find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print
  fi
}

sources | xargs -r -d '\n' -P "$(nproc)" -n 16 clang-format "${args[@]}"
