#!/usr/bin/env bash
# Runs every benchmark at full size; each compares itself with its baseline in the same run.
# The benchmarks use the optimised build in build/ that scripts/run.sh uses too, with the
# same warnings as every build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
for bench in "$root"/build/bench/bench_*; do
  [[ -x $bench ]] && "$bench" "$@"
done
