#!/usr/bin/env bash
# Makes (once per machine) a minimal Debian 12 root that boots under systemd-nspawn with systemd as PID 1
# and holds what the server package needs but not the package itself: the packages named (its
# dependencies), the Firebird 3 server, python3 and curl for the tests. The container has no network, so
# all of it is there before. Kept as a tar outside the checkout, named after this script's content and the
# packages, so that a change of either makes a new one. The mirror is the one apt on this machine is
# configured with. Prints the tar's path. Runs as root.
#
#   scripts/container-root.sh [PACKAGE...]
set -euo pipefail
cache=${DEDAR_CONTAINER_CACHE:-/var/cache/dedar-test}
packages=(firebird3.0-server python3 curl procps "$@")
key=$({ cat "$0"; printf '%s\n' "${packages[@]}" | sort -u; } | sha256sum | cut -c1-16)
tar=$cache/bookworm-$key.tar
fail() { echo "container-root: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root"
install -d -m 0755 "$cache"
# Runs of other clones wait here instead of bootstrapping the same root twice.
exec {lock}>"$cache/.lock"
flock "$lock"
if [ -f "$tar" ]; then
    touch "$tar"  # in use: see the clean-up below
    echo "$tar"
    exit 0
fi

mirror() { # the first Debian mirror apt uses for bookworm itself (not security, not updates)
    {
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '
            /^URIs:/ {uri = $2} /^Suites:/ {for (i = 2; i <= NF; i++) if ($i == "bookworm") print uri}'
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            awk '$1 == "deb" && $3 == "bookworm" {print $2}'
    } | head -n 1
}
url=$(mirror || true)
[ -n "$url" ] || fail "no bookworm mirror in apt's sources"

root=$(mktemp -d "$cache/build-XXXXXX")
trap 'rm -rf "$root"' EXIT
debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$root" "$url" >&2
echo "127.0.0.1 localhost" >"$root/etc/hosts"
echo dedar-test >"$root/etc/hostname"
# Nothing starts while packages go in; the Firebird server asks for SYSDBA's password only here.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"
echo "firebird3.0-server shared/firebird/sysdba_password/first_install password masterkey" |
    chroot "$root" debconf-set-selections
unshare --mount --propagation private sh -c '
    root=$1 &&
    mount -t proc proc "$root/proc" &&
    shift &&
    chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"' \
    sh "$root" "${packages[@]}" >&2
rm -f "$root/usr/sbin/policy-rc.d"
chroot "$root" apt-get clean
rm -rf "$root"/var/lib/apt/lists/*
tar -C "$root" -cf "$tar.part" .
mv "$tar.part" "$tar"
# Roots of older versions of this script or of the package's dependencies, unused for two weeks.
find "$cache" -maxdepth 1 -name 'bookworm-*.tar' -mtime +14 -delete
echo "$tar"
