#!/bin/sh
# Starts the application with full (slow) stacks for the leak checker, so that an allocation
# made by a system library's load-time constructor is recognised by its caller
# (tests/sanitizers/lsan.supp); the default fast stacks end at the first library frame.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export ASAN_OPTIONS
exec "$OMBREL_BINARY" "$@"
