#!/usr/bin/env bash
# Builds the Debian package dedar_<version>_<arch>.deb from a Release build in build-package/ (CPack's
# DEB generator over the project's install rules; dependencies from dpkg-shlibdeps plus libfbclient2).
# Only the two executables are built there, through ccache. Prints the package's path.
#
#   scripts/package.sh [BUILD_FOLDER]     (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    "${launcher[@]}" >/dev/null
ninja -C "$build" dedar dedar-nox >&2
rm -f "$build"/dedar_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$PWD/$build"/dedar_*.deb
