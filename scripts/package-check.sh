#!/usr/bin/env bash
# Checks the built Debian packages: their file lists and control fields (the server package pulls no GUI
# library), the unit (systemd-analyze verify, and an exposure score of at most 2.0 from systemd-analyze
# security), and the packaged dedar-nox, taken out with dpkg-deb -x, under a notification socket of the
# test's own (tests/packaging).
#
#   scripts/package-check.sh dedar-nox_VERSION_ARCH.deb dedar_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: package-check.sh SERVER.deb WINDOW.deb"
deb=$(realpath "${1:?$usage}")
window_deb=$(realpath "${2:?$usage}")
work=$(mktemp -d /tmp/dedar-package-check-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }

version=$(sed -n 's/^project(dedar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "dedar-nox_${version}_${arch}.deb" ] ||
    fail "named $(basename "$deb"), not dedar-nox_${version}_${arch}.deb"
[ "$(basename "$window_deb")" = "dedar_${version}_${arch}.deb" ] ||
    fail "named $(basename "$window_deb"), not dedar_${version}_${arch}.deb"

same_files() { # package, expected file list on stdin
    sort >"$work/expected"
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
    diff -u "$work/expected" "$work/files" || fail "$(basename "$1"): file list differs (- expected, + packaged)"
}
# The server: its executable, the unit, the guide, the sample templates, the page files and the start page.
{
    printf '%s\n' ./usr/bin/dedar-nox ./usr/lib/systemd/system/dedar.service \
        ./usr/share/doc/dedar-nox/deploy.md ./usr/share/doc/dedar-nox/nginx-site.conf \
        ./usr/share/dedar/html/index.html
    for f in demo/templates/*; do echo "./usr/share/dedar/templates/$(basename "$f")"; done
    for f in web/*.css web/*.js web/*.ico; do echo "./usr/share/dedar/html/$(basename "$f")"; done
} | same_files "$deb"
echo ./usr/bin/dedar | same_files "$window_deb"

# Control fields.
field() { dpkg-deb -f "$1" "$2"; }
has() { grep -Eq "(^|, )$1( |,|$)" <<<"$2"; }
for package in "$deb" "$window_deb"; do
    [ "$(field "$package" Version)" = "$version" ] || fail "Version: $(field "$package" Version), project version $version"
    [ "$(field "$package" Architecture)" = "$arch" ] || fail "Architecture: $(field "$package" Architecture)"
    # every line of the long description is text (a list once came out as lines of ";")
    field "$package" Description | grep -Eqx ' *[;.]?' && fail "$(basename "$package"): empty lines in the description"
done
[ "$(field "$deb" Package)" = dedar-nox ] || fail "Package: $(field "$deb" Package)"
[ "$(field "$window_deb" Package)" = dedar ] || fail "Package: $(field "$window_deb" Package)"
depends=$(field "$deb" Depends)
for needed in libfbclient2 adduser procps libqt6core6 libsodium23 libc6; do
    has "$needed" "$depends" || fail "dedar-nox: Depends lacks $needed: $depends"
done
for gui in libqt6gui6 libqt6widgets6; do
    has "$gui" "$depends" && fail "dedar-nox depends on $gui: $depends"
done
window_depends=$(field "$window_deb" Depends)
for needed in "dedar-nox \\(= $version\\)" libqt6widgets6; do
    has "$needed" "$window_depends" || fail "dedar: Depends lacks $needed: $window_depends"
done
dpkg-deb -I "$deb" postinst prerm postrm >/dev/null || fail "maintainer scripts missing"
echo "package-check: files and control fields right; dedar-nox Depends: $depends; dedar Depends: $window_depends"

# The unit, in a root that holds the package and the system's own targets.
root=$work/root
dpkg-deb -x "$deb" "$root"
mkdir -p "$root/usr/lib/systemd/system"
cp -an /lib/systemd/system/*.target /lib/systemd/system/*.slice "$root/usr/lib/systemd/system/"
install -D /bin/kill "$root/bin/kill"  # the reload's
systemd-analyze verify --root="$root" dedar.service || fail "systemd-analyze verify"
systemd-analyze security --offline=true --root="$root" --threshold=20 dedar.service >"$work/security" ||
    { cat "$work/security"; fail "exposure above 2.0"; }
tail -n 1 "$work/security"

# The packaged program under a service manager's notification socket.
cd tests/packaging
DEDAR_BINARY=$root/usr/bin/dedar-nox PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m unittest service_notify_test
DEDAR_BINARY=$root/usr/bin/dedar-nox PYTHONDONTWRITEBYTECODE=1 unshare --map-root-user --net \
    sh -c 'ip link set lo up && exec /usr/bin/python3 -m unittest watchdog_hold_test'
echo "package-check: $(basename "$deb") and $(basename "$window_deb") passed"
