#!/usr/bin/env bash
# Runs every fuzz target (fuzz/) for a set time on its seed corpus.
#   fuzz.sh [SECONDS [BUILD_FOLDER]]     default: 60 seconds each, build-fuzz
# The build folder is configured with clang and DEDAR_FUZZ=ON when it has no cache yet. New inputs the
# fuzzers find go to a scratch folder; a crashing input is kept in BUILD_FOLDER/fuzz-crashes/. Exits 1
# when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
build=${2:-build-fuzz}

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DDEDAR_FUZZ=ON >/dev/null
fi
ninja -C "$build" fuzz_targets >/dev/null

# In memory where possible: the settings file target syncs the file on every write.
scratch=/tmp
[ -d /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/dedar-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
crashes="$root/$build/fuzz-crashes"
mkdir -p "$crashes"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

failed=()
for corpus in fuzz/corpus/*/; do
    name=$(basename "$corpus")
    mkdir -p "$work/$name"
    log="$work/$name.log"
    # -timeout: an input that takes longer is a hang; -rss_limit_mb: one that blows up memory.
    if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$crashes/$name-" "$work/$name" "$corpus" >"$log" 2>&1; then
        echo "fuzz $name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" || echo done)"
    else
        echo "fuzz $name: FAILED" >&2
        tail -n 60 "$log" >&2
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets failed: ${failed[*]} (inputs in $crashes)" >&2
    exit 1
fi
