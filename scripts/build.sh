#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, ccache when present).
# Usage: scripts/build.sh [extra cmake -D options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja "$@"
elif (($# > 0)); then
  cmake -S . -B build "$@"
fi
jobs=$(nproc)
ninja -C build -j "$jobs"
