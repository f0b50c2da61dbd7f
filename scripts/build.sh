#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when present).
# Usage: scripts/build.sh [--dir=<folder>] [--target=<name>]... [extra cmake -D options]
#   --dir builds into another folder (scripts/test.sh: build-asan/ with -DOMBREL_SANITIZE=ON).
#   --target builds only the named targets and what they need (default: everything).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

dir=build
targets=()
while (($# > 0)); do
  case $1 in
    --dir=*) dir=${1#--dir=} ;;
    --target=*) targets+=("${1#--target=}") ;;
    *) break ;;
  esac
  shift
done
if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja "$@"
elif (($# > 0)); then
  cmake -S . -B "$dir" "$@"
fi
ninja -C "$dir" -j "$(nproc)" "${targets[@]}"
