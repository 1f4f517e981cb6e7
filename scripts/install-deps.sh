#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Idempotent, non-interactive.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev llvm clang-format clang-tidy
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libboost-dev libsodium-dev libssl-dev
  libgtest-dev googletest
  firebird3.0-server firebird-dev libfbclient2
  python3 python3-pyftpdlib python3-openssl
  prometheus python3-prometheus-client
  curl xvfb xauth
  chromium fonts-dejavu-core nodejs
  iproute2 util-linux
  nginx-light openssl ccache systemd
  systemd-container debootstrap
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
# SYSDBA's password only matters on the very first install; scripts read the real one afterwards.
echo "firebird3.0-server shared/firebird/sysdba_password/first_install password masterkey" \
  | $SUDO debconf-set-selections
export DEBIAN_FRONTEND=noninteractive
# Another clone's test command may be installing at the same time: wait for its lock, not fail.
wait_lock=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get "${wait_lock[@]}" update -qq || true
$SUDO apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
