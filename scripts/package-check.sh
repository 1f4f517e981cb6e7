#!/usr/bin/env bash
# Checks a built Debian package: its file list, its control fields, the unit (systemd-analyze verify, and
# an exposure score of at most 2.0 from systemd-analyze security), and the packaged dedar-nox, taken out
# with dpkg-deb -x, under a notification socket of the test's own (tests/packaging).
#
#   scripts/package-check.sh PACKAGE.deb
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "${1:?usage: package-check.sh PACKAGE.deb}")
work=$(mktemp -d /tmp/dedar-package-check-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }

version=$(sed -n 's/^project(dedar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "dedar_${version}_${arch}.deb" ] || fail "named $(basename "$deb"), not dedar_${version}_${arch}.deb"

# Files: exactly the executables, the unit, the guide, the sample templates and the page files.
page_files=web
{
    printf '%s\n' ./usr/bin/dedar ./usr/bin/dedar-nox ./usr/lib/systemd/system/dedar.service \
        ./usr/share/doc/dedar/deploy.md ./usr/share/doc/dedar/nginx-site.conf
    for f in demo/templates/*; do echo "./usr/share/dedar/templates/$(basename "$f")"; done
    for f in "$page_files"/*.css "$page_files"/*.js "$page_files"/*.ico; do
        echo "./usr/share/dedar/html/$(basename "$f")"
    done
} | sort >"$work/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
diff -u "$work/expected" "$work/files" || fail "file list differs (- expected, + packaged)"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dedar ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project version $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for needed in libfbclient2 adduser libqt6core6 libsodium23 libc6; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
dpkg-deb -I "$deb" postinst prerm postrm >/dev/null || fail "maintainer scripts missing"
echo "package-check: $(basename "$deb"): files and control fields right; Depends: $depends"

# The unit, in a root that holds the package and the system's own targets.
root=$work/root
dpkg-deb -x "$deb" "$root"
mkdir -p "$root/usr/lib/systemd/system"
cp -an /lib/systemd/system/*.target /lib/systemd/system/*.slice "$root/usr/lib/systemd/system/"
systemd-analyze verify --root="$root" dedar.service || fail "systemd-analyze verify"
systemd-analyze security --offline=true --root="$root" --threshold=20 dedar.service >"$work/security" ||
    { cat "$work/security"; fail "exposure above 2.0"; }
tail -n 1 "$work/security"

# The packaged program under a service manager's notification socket.
cd tests/packaging
DEDAR_BINARY=$root/usr/bin/dedar-nox PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m unittest service_notify_test
DEDAR_BINARY=$root/usr/bin/dedar-nox PYTHONDONTWRITEBYTECODE=1 unshare --map-root-user --net \
    sh -c 'ip link set lo up && exec /usr/bin/python3 -m unittest watchdog_hold_test'
echo "package-check: $(basename "$deb") passed"
