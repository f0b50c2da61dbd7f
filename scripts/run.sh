#!/usr/bin/env bash
# Installs what is missing, builds, and runs the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
# The application opens its window on the user's display.
exec "$root/build/ombrel" "$@"
