#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, ccache when present).
# Usage: scripts/build.sh [--dir=<folder>] [extra cmake -D options]
#   --dir builds into another folder (scripts/test.sh: build-asan/ with -DOMBREL_SANITIZE=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

dir=build
if [[ ${1:-} == --dir=* ]]; then
  dir=${1#--dir=}
  shift
fi
if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja "$@"
elif (($# > 0)); then
  cmake -S . -B "$dir" "$@"
fi
jobs=$(nproc)
ninja -C "$dir" -j "$jobs"
