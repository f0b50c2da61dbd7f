#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and integration tests through
# ctest, the end-to-end tests of the real window, then each benchmark once at a smoke size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

export CTEST_OUTPUT_ON_FAILURE=1
ctest --test-dir build -j "$(nproc)" --timeout 600

# The real window, driven through WebKitWebDriver under Xvfb.
tests/e2e/run.sh

for bench in build/bench/bench_*; do
  [[ -x $bench ]] || continue
  log=build/bench/$(basename "$bench").smoke.log
  if ! "$bench" --benchmark_min_time=0.001 >"$log" 2>&1; then
    cat "$log"
    echo "benchmark failed: $bench"
    exit 1
  fi
  echo "smoke: $bench ok"
done
echo "all tests passed"
