#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and integration tests through
# ctest, the end-to-end tests of the real window, then each benchmark once at a smoke size,
# all in one build with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/);
# then every fuzz target for a short time (build-fuzz/, clang). scripts/run.sh and
# scripts/bench.sh use the optimised build in build/, without sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Each phase's time, printed as it ends and again at the end, so a failed run still tells
# where its time went (docs/build-time.md keeps the figures).
phase_start=$SECONDS
phase_times=()
phase_done() {
  phase_times+=("$(printf '%-22s %5d s' "$1" $((SECONDS - phase_start)))")
  echo "phase: ${phase_times[-1]}"
  phase_start=$SECONDS
}
"$root/scripts/setup.sh"
phase_done set-up
build=build-asan
"$root/scripts/build.sh" --dir=$build -DOMBREL_SANITIZE=ON
phase_done "sanitizer build"

# Every sanitizer report, from whichever of our programs a test started (including ones
# whose exit status the test does not look at), goes to a file here; any file fails the run.
source "$root/scripts/sanitizer_env.sh"
reports=$(mktemp -d /tmp/ombrel-sanitizer-reports.XXXXXX)
export ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$reports/asan"
export UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/ubsan"
check_reports() {
  if compgen -G "$reports/*" >/dev/null; then
    for report in "$reports"/*; do
      echo "=== sanitizer report $report"
      cat "$report"
    done
    echo "sanitizer reports: see above"
    return 1
  fi
  rm -rf "$reports"
}
trap 'check_reports || true' EXIT

export CTEST_OUTPUT_ON_FAILURE=1
ctest --test-dir $build -j "$(nproc)" --timeout 600
phase_done ctest

# The real window, driven through WebKitWebDriver under Xvfb.
OMBREL_BINARY=$root/$build/ombrel tests/e2e/run.sh
phase_done end-to-end

for bench in $build/bench/bench_*; do
  [[ -x $bench ]] || continue
  log=$build/bench/$(basename "$bench").smoke.log
  if ! "$bench" --benchmark_min_time=0.001 >"$log" 2>&1; then
    cat "$log"
    echo "benchmark failed: $bench"
    exit 1
  fi
  echo "smoke: $bench ok"
done
trap - EXIT
check_reports
phase_done "benchmark smokes"

# Each wire format's fuzz target, long enough for a regression in its seeds or near them
# (every seed runs first); longer searches are scripts/fuzz.sh <target> <seconds>.
"$root/scripts/fuzz.sh" --all 10
phase_done "fuzz build and runs"
printf '%s\n' "${phase_times[@]}"
echo "all tests passed"
