#!/usr/bin/env bash
# Runs every benchmark at full size; each compares itself with its baseline in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release
for bench in "$root"/build/bench/bench_*; do
  [[ -x $bench ]] && "$bench" "$@"
done
