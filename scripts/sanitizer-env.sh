# Sourced: the settings every run of the sanitizer build (build-asan) takes, tests and fuzz targets alike.
# Every report fails the run; the suppressions only name third-party code that is not built here.
sanitizers="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/sanitizers" && pwd)"
# intercept_tls_get_addr=0: the runtime of clang up to 16 takes a dynamic TLS block (here libfbclient's,
# which is dlopen()ed) that starts 16 bytes into a page for one with a pre-2.25 glibc header, reads the
# allocator's own chunk header as the block's start and size, and LeakSanitizer's tracer then dies at exit
# scanning that range ("Tracer caught signal 11"). Whether a run hits it depends only on where the block
# falls on the heap. Untracked, such blocks are no roots of the leak scan: that can add a report, never
# hide one.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
unset sanitizers
