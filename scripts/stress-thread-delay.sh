#!/bin/bash
# Runs the tests RUNS times with every new thread starting late (tests/tools/thread_start_delay.c), so
# that work left running on a thread at exit shows up as a crash. Needs a built tree and what the tests
# need (a Firebird server and its env for the database tests).
#   scripts/stress-thread-delay.sh [RUNS] [BUILD_DIR] [-- CTEST_ARGS...]
#   e.g. scripts/stress-thread-delay.sh 20 build -- -R 'ftp|upload|tmain'
# DEDAR_THREAD_START_DELAY_MS sets the delay (1000 by default).
set -euo pipefail
runs=${1:-20}
build=${2:-build}
shift $(($# < 2 ? $# : 2))
[[ ${1:-} == -- ]] && shift
shim=$(realpath "$build/tests/tools/libthread_start_delay.so")
[[ -f $shim ]] || { echo "missing $shim: ninja -C $build thread_start_delay" >&2; exit 2; }
export DEDAR_SOURCE_DIR=${DEDAR_SOURCE_DIR:-$(realpath "$(dirname "$0")/..")}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
failed=0
for ((run = 1; run <= runs; run++)); do
    if LD_PRELOAD=$shim ctest --test-dir "$build" --output-on-failure "$@" >"$build/stress-run-$run.log" 2>&1; then
        echo "run $run/$runs: passed"
    else
        failed=$((failed + 1))
        echo "run $run/$runs: FAILED (log: $build/stress-run-$run.log)"
    fi
done
echo "$((runs - failed)) of $runs runs passed"
((failed == 0))
