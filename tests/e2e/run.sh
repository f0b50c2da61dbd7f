#!/usr/bin/env bash
# Runs the end-to-end tests: the real application window under Xvfb, driven through
# WebKitWebDriver, on a private session bus and with private data folders.
# Usage: tests/e2e/run.sh [test files...]   (default: every *.test.mjs here)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [[ ! -x ${OMBREL_BINARY:=$root/build/ombrel} ]]; then
  echo "e2e: $OMBREL_BINARY is missing: run scripts/build.sh" >&2
  exit 1
fi
if [[ ! -d $here/node_modules ]]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

if (($# == 0)); then
  set -- "$here"/*.test.mjs
fi
export OMBREL_BINARY OMBREL_E2E_ARTIFACTS=$here/artifacts
mkdir -p "$OMBREL_E2E_ARTIFACTS"
unset DBUS_SESSION_BUS_ADDRESS

# The session bus starts the desktop portals, whose document store is a FUSE mount under
# the runtime folder; it goes away a moment after the bus ends, so removal is retried.
remove_scratch() {
  for _ in $(seq 50); do
    rm -rf "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "e2e: could not remove $1" >&2
}

# One run of the given tests with fresh private folders, a fresh bus and a fresh display.
# The session bus, the portals and the application write their diagnostics to standard
# error; they are kept in a log that is shown when a test fails.
run_once() {
  local scratch status=0
  scratch=$(mktemp -d /tmp/ombrel-e2e.XXXXXX)
  mkdir -p "$scratch"/{home,data,state,cache,config,runtime}
  chmod 700 "$scratch/runtime"
  # The whole run has a time limit too; on expiry every process under it is ended.
  XDG_RUNTIME_DIR=$scratch/runtime OMBREL_E2E_SCRATCH=$scratch HOME=$scratch/home \
    XDG_DATA_HOME=$scratch/data XDG_STATE_HOME=$scratch/state XDG_CACHE_HOME=$scratch/cache \
    XDG_CONFIG_HOME=$scratch/config \
    timeout --kill-after=30 1800 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$here/with_driver.sh" "$@" 2>"$scratch/stderr.log" | tee "$scratch/report.log" ||
    status=$?
  if ((status != 0)); then
    echo "e2e: failed ($status); standard error of the run and the driver's log:" >&2
    tail -n 200 "$scratch/stderr.log" "$scratch/driver.log" >&2 || true
    if grep -q "the page's web process crashed" "$scratch/driver.log" 2>/dev/null; then
      status=crashed
      # The reporter names each failed test's file ("test at <file>:<line>:<column>").
      sed -n 's/^test at \(.*\.test\.mjs\):[0-9]*:[0-9]*$/\1/p' "$scratch/report.log" |
        sort -u >"$failed_files"
    fi
  fi
  remove_scratch "$scratch"
  [[ $status == 0 ]] && return 0
  [[ $status == crashed ]] && return 99
  return "$status"
}

# WebKitGTK's web process has been seen to crash now and then (a fault inside WebKit:
# "pure virtual method called"). The files that failed in such a run are run once more from
# scratch (all of them when the report names none); any other failure, or a second crash,
# fails the tests.
failed_files=$(mktemp /tmp/ombrel-e2e-failed.XXXXXX)
trap 'rm -f "$failed_files"' EXIT
status=0
run_once "$@" || status=$?
if ((status == 99)); then
  mapfile -t again <"$failed_files"
  ((${#again[@]} > 0)) || again=("$@")
  echo "e2e: the page's web process crashed (a WebKitGTK fault, see above); running ${again[*]} once more" >&2
  status=0
  run_once "${again[@]}" || status=$?
fi
((status == 99)) && status=1
exit "$status"
