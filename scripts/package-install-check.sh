#!/usr/bin/env bash
# Installs the built server package dedar-nox on this machine and checks what its maintainer scripts do:
# the system user dedar with home /var/lib/dedar; the service not enabled; the program folder filled with
# the sample templates and html/; a reinstall (the upgrade path) that keeps the service enabled and copies
# only what is missing; an FTP password entered in clear sealed at stop by dedar-nox run as dedar in a
# sandbox like the unit's (file system read-only but for /var/lib/dedar, private /tmp, no /home or /root,
# no new privileges, no capabilities, no writable code pages); remove and purge keeping /var/lib/dedar.
# Then removes everything it made. The same under a real systemd: scripts/container-test.sh.
# Runs as root, and only on a machine that has no dedar package, user or folder of its own.
#
#   scripts/package-install-check.sh dedar-nox_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "${1:?usage: package-install-check.sh SERVER.deb}")
folder=/var/lib/dedar
fail() { echo "package-install-check: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root"
if dpkg-query -W dedar-nox >/dev/null 2>&1 || getent passwd dedar >/dev/null || [ -e "$folder" ]; then
    fail "this machine has a dedar package, user or $folder already; run the check on a machine without"
fi
cleanup() {
    # a program left running by a failed step would keep the user from being removed
    pkill -KILL -u dedar >/dev/null 2>&1 || true
    sleep 0.2
    dpkg --purge dedar-nox >/dev/null 2>&1 || true
    userdel dedar >/dev/null 2>&1 || true
    groupdel dedar >/dev/null 2>&1 || true
    rm -rf "$folder"
}
trap cleanup EXIT
install_package() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --reinstall "$deb" >/dev/null
}

install_package
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd dedar)
{ [ "$home" = "$folder" ] && [ "$uid" -lt 1000 ] && [ "$shell" = /usr/sbin/nologin ]; } ||
    fail "user dedar: uid $uid, home $home, shell $shell"
[ "$(stat -c %U:%G "$folder")" = dedar:dedar ] || fail "$folder belongs to $(stat -c %U:%G "$folder")"
wants=/etc/systemd/system/multi-user.target.wants/dedar.service
[ -L "$wants" ] && fail "a first install enabled dedar.service"
for file in /usr/share/dedar/templates/*; do
    cmp -s "$file" "$folder/$(basename "$file")" || fail "$(basename "$file") not copied"
done
for file in /usr/share/dedar/html/*; do
    cmp -s "$file" "$folder/html/$(basename "$file")" || fail "html/$(basename "$file") not copied"
done

# The operator's own files survive a reinstall; only what is missing comes back.
printf 'mine\r\n' >"$folder/kfz.txt"
printf '/* mine */\n' >"$folder/html/dedar.css"
rm "$folder/text.txt"
systemctl enable --quiet dedar.service
install_package
[ -L "$wants" ] || fail "the reinstall disabled dedar.service"
[ "$(cat "$folder/kfz.txt")" = $'mine\r' ] || fail "the reinstall overwrote kfz.txt"
[ "$(cat "$folder/html/dedar.css")" = "/* mine */" ] || fail "the reinstall overwrote html/dedar.css"
cmp -s /usr/share/dedar/templates/text.txt "$folder/text.txt" || fail "the reinstall did not bring text.txt back"

# A password in clear, sealed at stop under the sandbox.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Einstellungen]\r\nHTTP-Port=%s\r\nFTPUpload=0\r\n[FTP]\r\nPasswort=clear-secret\r\n[Server]\r\nHost=127.0.0.1\r\nPort=9\r\n' \
    "$port" >"$folder/hmtl.ini"
chown dedar:dedar "$folder/hmtl.ini"
log=$(mktemp)
# shellcheck disable=SC2016
unshare --mount --propagation private sh -c '
    mount --bind "$1" "$1" && mount --bind / / && mount -o remount,bind,ro / &&
    for hidden in /tmp /home /root; do mount -t tmpfs -o mode=0755 tmpfs "$hidden"; done &&
    exec setpriv --reuid=dedar --regid=dedar --init-groups --no-new-privs --inh-caps=-all --bounding-set=-all \
        env -i HOME="$1" PATH=/usr/bin:/bin \
        python3 -c "import ctypes, sys, os
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(65, 1, 0, 0, 0) != 0:  # PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN: no writable code pages
    sys.exit(\"PR_SET_MDWE: \" + os.strerror(ctypes.get_errno()))
os.execv(\"/usr/bin/dedar-nox\", [\"dedar-nox\", \"--dir\", sys.argv[1]])" "$1"' sh "$folder" >"$log" 2>&1 &
sandboxed=$!
for _ in $(seq 100); do grep -q ' INFO program: Dedar ' "$log" && break; sleep 0.1; done
grep -q ' INFO program: Dedar ' "$log" || { cat "$log"; fail "dedar-nox did not start in the sandbox"; }
kill -TERM "$sandboxed"
wait "$sandboxed" || { cat "$log"; fail "dedar-nox ended with $? in the sandbox"; }
rm -f "$log"
grep -aq '^Passwort=enc1:' "$folder/hmtl.ini" || fail "the password was not sealed: $(grep -a Passwort "$folder/hmtl.ini")"
grep -aq 'clear-secret' "$folder/hmtl.ini" && fail "the password is still in clear"
key=$folder/.config/dedar/ftp-password.key
[ "$(stat -c %U:%a "$key")" = dedar:600 ] || fail "key file $key: $(stat -c %U:%a "$key" 2>&1)"

# Remove and purge keep the program folder.
dpkg --remove dedar-nox >/dev/null
{ [ -f "$folder/kfz.txt" ] && [ -f "$folder/hmtl.ini" ]; } || fail "remove took $folder"
dpkg --purge dedar-nox >/dev/null
{ [ -f "$folder/kfz.txt" ] && [ -f "$key" ]; } || fail "purge took $folder"
echo "package-install-check: $(basename "$deb") passed"
