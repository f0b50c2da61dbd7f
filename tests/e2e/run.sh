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

scratch=$(mktemp -d /tmp/ombrel-e2e.XXXXXX)
# The session bus starts the desktop portals, whose document store is a FUSE mount under
# the runtime folder; it goes away a moment after the bus ends, so removal is retried.
cleanup() {
  for _ in $(seq 50); do
    rm -rf "$scratch" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "e2e: could not remove $scratch" >&2
}
trap cleanup EXIT
mkdir -p "$scratch"/{home,data,state,cache,config,runtime}
chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR=$scratch/runtime
export OMBREL_BINARY OMBREL_E2E_SCRATCH=$scratch
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_STATE_HOME=$scratch/state
export XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config
export OMBREL_E2E_ARTIFACTS=$here/artifacts
mkdir -p "$OMBREL_E2E_ARTIFACTS"
unset DBUS_SESSION_BUS_ADDRESS

if (($# == 0)); then
  set -- "$here"/*.test.mjs
fi
# The session bus, the portals and the application write their diagnostics to standard
# error; they are kept in a log that is shown when a test fails.
status=0
# The whole run has a time limit too; on expiry every process under it is ended.
timeout --kill-after=30 1800 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash "$here/with_driver.sh" "$@" \
  2>"$scratch/stderr.log" || status=$?
if ((status != 0)); then
  echo "e2e: failed ($status); standard error of the run and the driver's log:" >&2
  tail -n 200 "$scratch/stderr.log" "$scratch/driver.log" >&2 || true
fi
exit "$status"
