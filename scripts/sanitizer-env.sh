# Sourced: the settings every run of the sanitizer build (build-asan) takes, tests and fuzz targets alike.
# Every report fails the run; the suppressions only name third-party code that is not built here.
sanitizers="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/sanitizers" && pwd)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
unset sanitizers
