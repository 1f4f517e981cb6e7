#!/usr/bin/env bash
# The server package under a real systemd: boots a minimal Debian 12 root (scripts/container-root.sh,
# cached outside the checkout) with systemd-nspawn -b on a private network, and runs
# tests/packaging/container_test.py inside, which installs the package and works the service through
# systemctl and the journal. Removes the container's folder and cgroups afterwards. Runs as root.
#
#   scripts/container-test.sh dedar-nox_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "${1:?usage: container-test.sh SERVER.deb}")
fail() { echo "container-test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"
command -v systemd-nspawn >/dev/null || fail "systemd-nspawn missing (package systemd-container)"

# What the package depends on, without the versions: the container has no network to fetch it.
mapfile -t depends < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep .)
tar=$(bash scripts/container-root.sh "${depends[@]}")
began=$SECONDS
name=dedar-test-$$
machine=$(mktemp -d /var/tmp/dedar-container-XXXXXX)
# This machine has no systemd to give the container a cgroup: it gets one of its own in both hierarchies.
cgroups=()
for hierarchy in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified; do
    [ -d "$hierarchy" ] && cgroups+=("$hierarchy/$name")
done
nspawn=
cleanup() {
    # Every process of the container, which outlives nspawn's end: the cgroup's kill, or one by one where
    # the hierarchy has none.
    for cgroup in "${cgroups[@]}"; do
        if [ -e "$cgroup/cgroup.kill" ]; then
            echo 1 >"$cgroup/cgroup.kill"
        else
            find "$cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
        fi
    done
    [ -z "$nspawn" ] || wait "$nspawn" 2>/dev/null || true
    for cgroup in "${cgroups[@]}"; do
        for _ in $(seq 50); do
            # the container's own cgroups below its one, deepest first, once their processes are gone
            find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null
            [ -d "$cgroup" ] || break
            sleep 0.1
        done
    done
    rm -rf "$machine"
}
trap cleanup EXIT

root=$machine/root
mkdir "$root"
tar -C "$root" -xf "$tar"
chmod 0755 "$root"  # the folder the tar was made in was private
mkdir -p "$root/root/dedar-test"
cp "$deb" "$root/root/dedar-test/dedar-nox.deb"
cp tests/packaging/container_test.py "$root/root/dedar-test/"

for cgroup in "${cgroups[@]}"; do mkdir -p "$cgroup"; done
(
    for cgroup in "${cgroups[@]}"; do echo "$BASHPID" >"$cgroup/cgroup.procs"; done
    exec systemd-nspawn --quiet -D "$root" -M "$name" -b --private-network --register=no --keep-unit
) >"$machine/console" 2>&1 </dev/null &
nspawn=$!

# The container's systemd: the process below nspawn named systemd.
init=
for _ in $(seq 100); do
    for child in $(pgrep -P "$nspawn" || true); do
        [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && init=$child
    done
    [ -n "$init" ] && break
    sleep 0.1
done
[ -n "$init" ] || { cat "$machine/console"; fail "the container's systemd did not start"; }
inside() { nsenter -t "$init" -m -u -i -n -p -C -- "$@"; }
state=
for _ in $(seq 300); do
    state=$(inside systemctl is-system-running 2>/dev/null || true)
    case $state in running | degraded) break ;; esac
    sleep 0.2
done
case $state in running | degraded) ;; *) cat "$machine/console"; fail "the container did not boot: $state" ;; esac
echo "container-test: booted in $((SECONDS - began)) s ($state)"

status=0
inside env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PYTHONDONTWRITEBYTECODE=1 \
    sh -c 'cd /root/dedar-test && exec python3 -m unittest -v --failfast container_test' || status=$?
inside systemctl poweroff --no-block >/dev/null 2>&1 || true
for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
echo "container-test: $(basename "$deb") $([ $status -eq 0 ] && echo passed || echo failed) in $((SECONDS - began)) s"
exit $status
