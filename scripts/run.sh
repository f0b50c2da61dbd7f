#!/usr/bin/env bash
# Installs what is missing, builds, and runs the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Warnings stop the sanitizer build of the tests; here g++ 12's optimiser adds false reports
# (array bounds, maybe-uninitialised) that must not stop a user's build.
"$root/scripts/build.sh" -DOMBREL_WERROR=OFF
# The application opens its window on the user's display.
exec "$root/build/ombrel" "$@"
