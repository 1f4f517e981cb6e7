#!/usr/bin/env bash
# The benchmark command: installs what is missing, builds, starts a Firebird server when none listens on
# 127.0.0.1:$DEDAR_FB_PORT (default 3050; and stops it afterwards), runs every benchmark and prints its figures:
#   bench/pages  a vehicle update and the after-connect build (100, 1000, 10000 operations), each beside
#                its floor: the same statements replayed through the db layer on a second session; the
#                after-connect build also beside the fewest statements that give its pages and, with
#                DEDAR_BENCH_BEFORE_COMMIT set (a commit of this repository), beside the build of that
#                commit, built in $DEDAR_BUILD_DIR-before and run size by size in the same run
#   bench/http   the page server against nginx
#   bench/live   the demo in Chromium: from a message to the screen; one rewrite to 1,000 event streams
# Usage: scripts/bench.sh [vehicle update runs, default 20] [runs per after-connect size, default 3]
# A server already listening is used with the accounts of DEDAR_TEST_FB_USER and its siblings when they
# are set, or else of $DEDAR_FB_STATE/env (default /tmp/fbstate/env), which its start wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export DEDAR_BUILD_DIR=${DEDAR_BUILD_DIR:-$root/build-bench}
export DEDAR_FB_PORT=${DEDAR_FB_PORT:-3050}

bash scripts/install-deps.sh
build_log=$(mktemp /tmp/dedar-bench-build-XXXXXX)
if ! { cmake -S . -B "$DEDAR_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
  ninja -C "$DEDAR_BUILD_DIR" -j2 page_bench dedar-nox; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

if [ -n "${DEDAR_BENCH_BEFORE_COMMIT:-}" ]; then
  before_dir=$DEDAR_BUILD_DIR-before
  rm -rf "$before_dir/src"
  mkdir -p "$before_dir/src"
  git archive "$DEDAR_BENCH_BEFORE_COMMIT" | tar -x -C "$before_dir/src"
  if ! { cmake -S "$before_dir/src" -B "$before_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
    ninja -C "$before_dir/build" -j2 page_bench; } >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    exit 1
  fi
  rm -f "$build_log"
  export DEDAR_BENCH_BEFORE=$before_dir/build/bench/pages/page_bench
fi

state=
cleanup() {
  if [ -n "$state" ]; then
    bash scripts/firebird-server.sh stop "$state"
    rm -rf "$state"
  fi
}
trap cleanup EXIT
if [ -n "$(ss -ltnH "( sport = :$DEDAR_FB_PORT )")" ]; then
  if [ -z "${DEDAR_TEST_FB_USER:-}" ]; then
    env_file=${DEDAR_FB_STATE:-/tmp/fbstate}/env
    if [ ! -f "$env_file" ]; then
      echo "bench: a Firebird server listens on $DEDAR_FB_PORT, but $env_file is missing;" \
        "set DEDAR_FB_STATE to the folder that started it" >&2
      exit 1
    fi
    # shellcheck disable=SC1090
    . "$env_file"
  fi
else
  state=$(mktemp -d /tmp/dedar-bench-servers-XXXXXX)
  chmod 0755 "$state"
  bash scripts/firebird-server.sh start "$state"
  # shellcheck disable=SC1091
  . "$state/env"
fi
export DEDAR_SOURCE_DIR=$root

status=0
echo "== Page builds against Firebird on 127.0.0.1:$DEDAR_FB_PORT ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
"$DEDAR_BUILD_DIR/bench/pages/page_bench" "${1:-20}" "${2:-3}" || status=1
echo
echo "== HTTP page server"
bash bench/http/run.sh || status=1
echo
export DEDAR_BINARY=$DEDAR_BUILD_DIR/src/shell/dedar-nox
echo "== Live pages: from the dispatch server's message to the screen"
/usr/bin/python3 bench/live/screen_latency.py || status=1
echo
echo "== Live pages: one rewrite, 1,000 event streams"
/usr/bin/python3 bench/live/stream_fanout.py || status=1
exit "$status"
