#!/usr/bin/env bash
# Builds the Debian packages dedar-nox_<version>_<arch>.deb (the server) and dedar_<version>_<arch>.deb
# (the window) from a Release build in build-package/ (CPack's DEB generator over the project's install
# rules; dependencies from dpkg-shlibdeps plus libfbclient2). Only the two executables are built there,
# through ccache. Prints the packages' paths, the server's first.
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
rm -f "$build"/dedar*.deb
(cd "$build" && cpack -G DEB >&2)
version=$(sed -n 's/^project(dedar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
for package in dedar-nox dedar; do ls "$PWD/$build/${package}_${version}_${arch}.deb"; done
