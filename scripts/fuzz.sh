#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build-fuzz/) and runs them, bounded in time.
# Usage:
#   scripts/fuzz.sh                       lists the targets
#   scripts/fuzz.sh <target> [seconds]    runs one target (default 600 s)
#   scripts/fuzz.sh --all [seconds]       runs every target (default 20 s each), as many at
#                                         a time as there are cores; fails on any finding
# Inputs that found new paths collect in build-fuzz/corpus/<target>/ (the seeds in
# tests/fuzz/corpus/<target>/ are only read); a crash, leak, hang (10 s) or failed property
# leaves its input in build-fuzz/findings/ and the run's log in build-fuzz/logs/.
# Reproduce one: build-fuzz/fuzz/<target> <input file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build-fuzz

build_targets() {
  if [[ ! -f $build/build.ninja ]]; then
    CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DOMBREL_FUZZ=ON \
      -DOMBREL_BUILD_TESTS=OFF -DOMBREL_BUILD_BENCH=OFF >/dev/null
  fi
  if ! ninja -C "$build" -j "$(nproc)" >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    echo "fuzz: the fuzz build failed" >&2
    return 1
  fi
}

targets() {
  for exe in "$build"/fuzz/*; do
    [[ -x $exe ]] && basename "$exe"
  done
}

# Runs one target for $2 seconds; prints its last status line.
run_one() {
  local target=$1 seconds=$2
  local exe=$build/fuzz/$target
  [[ -x $exe ]] || { echo "fuzz: no target named $target (scripts/fuzz.sh lists them)" >&2; return 2; }
  mkdir -p "$build/corpus/$target" "$build/findings" "$build/logs"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$root/$build/findings/$target-" "$build/corpus/$target")
  [[ -d tests/fuzz/corpus/$target ]] && args+=("tests/fuzz/corpus/$target")
  local log=$build/logs/$target.log status=0
  # The fuzzers report through their own options, not the sanitizer build's log files.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" "${args[@]}" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    echo "fuzz: $target FAILED (status $status); the end of $log:"
    tail -n 60 "$log"
    return 1
  fi
  local done_line stats
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  stats=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  echo "fuzz: $target ok, ${stats:-?} runs in ${seconds}s: ${done_line:-no status line}"
}

[[ ${1:-} == --run-one ]] || build_targets
case ${1:-} in
  "")
    targets
    ;;
  --run-one)  # used by --all
    run_one "$2" "$3"
    ;;
  --all)
    seconds=${2:-20}
    failed=0
    targets | xargs -P "$(nproc)" -I{} "$0" --run-one {} "$seconds" || failed=1
    if ((failed)); then
      echo "fuzz: at least one target failed; inputs are in $build/findings/" >&2
      exit 1
    fi
    ;;
  *)
    run_one "$1" "${2:-600}"
    ;;
esac
