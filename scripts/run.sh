#!/usr/bin/env bash
# Installs what is missing, builds the application (only what it needs), and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target=ombrel
# The application opens its window on the user's display.
exec "$root/build/ombrel" "$@"
