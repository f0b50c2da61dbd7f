# Sourced by the scripts that run the sanitizer build: where the programs find their
# suppressions (system libraries only) and how they report. Programs without sanitizers
# (the shells and tools the core starts) ignore these variables.
sanitizer_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/sanitizers" && pwd)
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=0:suppressions=$sanitizer_dir/asan.supp"
export LSAN_OPTIONS="suppressions=$sanitizer_dir/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$sanitizer_dir/ubsan.supp"
unset sanitizer_dir
