#!/usr/bin/env bash
# Runs every benchmark at full size; each compares itself with its baseline in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Warnings stay warnings here: at -O3 g++ 12 reports impossible paths through inlined
# std::string copies (array-bounds, stringop-overflow) that the checked builds do not see.
"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DOMBREL_WERROR=OFF
for bench in "$root"/build/bench/bench_*; do
  [[ -x $bench ]] && "$bench" "$@"
done
