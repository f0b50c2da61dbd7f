#!/usr/bin/env bash
# Inside Xvfb and the session bus: starts WebKitWebDriver on a free local port, runs the
# tests against it one at a time (one driver serves one session), then stops it by pid.
set -euo pipefail
# An SSH agent for the run, in the application's environment; empty until a test adds a key.
eval "$(ssh-agent -s -a "$OMBREL_E2E_SCRATCH/agent.sock")" >/dev/null
agent=$SSH_AGENT_PID
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
WebKitWebDriver --host=127.0.0.1 --port="$port" >"$OMBREL_E2E_SCRATCH/driver.log" 2>&1 &
driver=$!
export OMBREL_WEBDRIVER_PID=$driver
trap 'kill "$driver" 2>/dev/null || true; wait "$driver" 2>/dev/null || true; kill "$agent" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done
export OMBREL_WEBDRIVER_URL="http://127.0.0.1:$port"
# Every test has a time limit, and a test file ends once its tests have (a session request
# the driver never answered must not keep it alive).
node --test --test-concurrency=1 --test-timeout=180000 --test-force-exit --test-reporter=spec "$@"
