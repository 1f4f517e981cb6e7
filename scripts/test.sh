#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the servers the tests need, runs every
# test (after the style and static checks), builds and checks the Debian packages (the server package
# also under a real systemd in a container), then builds once more with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, build-asan),
# runs every test again on that build and each fuzz target for a short while; stops what it started.
# At the end (also after a failure) it prints the time each phase took.
#   test.sh --quick   builds and runs only the tests that need no server (ctest label quick), in build/;
#                     installs nothing, starts nothing
# The Firebird test server listens on DEDAR_FB_PORT; unset, on 3050, or on a free port when another
# server (another clone's run) holds 3050.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" = --quick ]; then
    cmake -S . -B build -G Ninja >/dev/null
    ninja -C build quick_tests
    export DEDAR_SOURCE_DIR=$PWD QT_QPA_PLATFORM=offscreen
    exec ctest --test-dir build -L quick --output-on-failure --timeout 300 -j 2
fi

phase_times=()
# phase NAME COMMAND...: runs the command and notes how long it took.
phase() {
    local name=$1 began=$SECONDS
    shift
    "$@"
    phase_times+=("$(printf '%-24s %5d s' "$name" $((SECONDS - began)))")
}
print_phase_times() {
    echo "test.sh: phase times"
    printf '  %s\n' "${phase_times[@]}"
    echo "  $(printf '%-24s %5d s' total "$SECONDS")"
}
trap print_phase_times EXIT

phase install-deps bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
phase build ninja -C build
phase lint bash scripts/lint.sh

# Choosing the port and starting the server on it is one step for the runs of all clones on this machine.
exec {port_lock}>/run/lock/dedar-test-firebird-port
flock "$port_lock"
if [ -z "${DEDAR_FB_PORT:-}" ]; then
    DEDAR_FB_PORT=3050
    if [ -n "$(ss -ltnH '( sport = :3050 )')" ]; then
        DEDAR_FB_PORT=$(/usr/bin/python3 -c \
            'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    fi
fi
export DEDAR_FB_PORT

state=$(mktemp -d /tmp/dedar-servers-XXXXXX)
chmod 0755 "$state"
cleanup() {
    bash "$root/scripts/firebird-server.sh" stop "$state"
    rm -rf "$state"
    print_phase_times
}
trap cleanup EXIT
bash scripts/firebird-server.sh start "$state"
flock -u "$port_lock"
exec {port_lock}>&-
# shellcheck disable=SC1091
. "$state/env"
export DEDAR_SOURCE_DIR=$PWD
export QT_QPA_PLATFORM=offscreen

phase tests ctest --test-dir build --output-on-failure --timeout 600 -j 2

# The Debian packages from their own Release build: contents and unit, the packaged program under a
# service manager's socket, the server package's maintainer scripts on this machine, then the server
# package under a real systemd in a container.
build_packages() {
    mapfile -t debs < <(bash scripts/package.sh)
    [ ${#debs[@]} -eq 2 ]
}
phase package-build build_packages
phase package-check bash scripts/package-check.sh "${debs[@]}"
# The check installs the package and its user on this machine: another clone's run waits for it.
phase package-install flock /run/lock/dedar-package-install-check bash scripts/package-install-check.sh "${debs[0]}"
phase container bash scripts/container-test.sh "${debs[0]}"

# shellcheck source=scripts/sanitizer-env.sh
. scripts/sanitizer-env.sh
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DDEDAR_SANITIZE=ON -DDEDAR_FUZZ=ON >/dev/null
phase sanitizer-build ninja -C build-asan
# Every test runs here as well, the live screens and the one on a hanging FTP server included (the
# tracer crash at exit it used to meet is mended in sanitizer-env.sh).
phase sanitizer-tests ctest --test-dir build-asan --output-on-failure --timeout 900 -j 2
phase fuzz bash scripts/fuzz.sh 15 build-asan
