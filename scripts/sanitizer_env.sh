# Sourced by the scripts that run the sanitizer build: where the programs find their
# suppressions (system libraries only) and how they report. Programs without sanitizers
# (the shells and tools the core starts) ignore these variables.
sanitizer_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/sanitizers" && pwd)
# A fatal report walks its stack by frame pointers (the build keeps them): with the default
# unwinder, which goes through the loader, reports from a thread while the process exited
# stopped after their first lines.
export ASAN_OPTIONS="fast_unwind_on_fatal=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=0:suppressions=$sanitizer_dir/asan.supp"
export LSAN_OPTIONS="suppressions=$sanitizer_dir/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$sanitizer_dir/ubsan.supp"
unset sanitizer_dir
