#!/usr/bin/env bash
# The page server of the real program (headless, its label updates included) beside nginx (2 workers)
# serving the same folder in the same run: requests per second for an 8 KB page, one request per
# connection ("Connection: close"), at 1, 32 and 256 connections, counting only "200" answers. The two
# are measured in turns, several rounds, and the medians are compared, so that other load on the
# machine falls on both alike. Then the checks of bench/http/load_checks.py against the program.
# Usage: bench/http/run.sh [seconds per measurement] [rounds]
# (build folder: $DEDAR_BUILD_DIR, default build-bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${1:-10}
rounds=${2:-3}
build=${DEDAR_BUILD_DIR:-$root/build-bench}

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
missing=()
for p in wrk nginx; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Keep the package from starting its own nginx service while it is installed.
  policy=/usr/sbin/policy-rc.d
  made_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 0755 "$policy"
    made_policy=1
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  status=0
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?
  [ -n "$made_policy" ] && $SUDO rm -f "$policy"
  [ "$status" -eq 0 ] || exit "$status"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j2 dedar-nox >/dev/null

work=$(mktemp -d /tmp/dedar-bench-XXXXXX)
chmod 0755 "$work"  # nginx workers run as nobody when started by root
mkdir -p "$work/program/html" "$work/config"
head -c 8192 /dev/urandom | base64 -w 76 | head -c 8192 >"$work/program/html/page.html"
chmod 0644 "$work/program/html/page.html"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

dedar_pid=
nginx_pid=
cleanup() {
  [ -n "$dedar_pid" ] && kill "$dedar_pid" 2>/dev/null && wait "$dedar_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The program with its HTTP server on and a dispatch server that is not there (it keeps trying).
dedar_port=$(free_port)
printf '[Einstellungen]\r\nHTTP-Port=%s\r\n[Server]\r\nHost=127.0.0.1\r\nPort=%s\r\n' \
  "$dedar_port" "$(free_port)" >"$work/program/hmtl.ini"
XDG_CONFIG_HOME=$work/config "$build/src/shell/dedar-nox" --headless --dir "$work/program" 2>"$work/dedar.log" &
dedar_pid=$!

nginx_port=$(free_port)
mkdir -p "$work/nginx/temp"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/program/html;
  }
}
CONF
nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!

for port in "$dedar_port" "$nginx_port"; do
  for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/page.html" && break
    sleep 0.1
  done
  cmp -s <(curl -sf "http://127.0.0.1:$port/page.html") "$work/program/html/page.html" \
    || { echo "server on port $port does not serve the page" >&2; exit 1; }
done

# Prints the "200" answers per second: wrk's requests less its non-2xx answers, over its duration.
measure() {
  local connections=$1 url=$2 out
  out=$(wrk -t"$(( connections < 2 ? 1 : 2 ))" -c"$connections" -d"${seconds}s" -H 'Connection: close' "$url")
  awk '/ requests in / {n = $1; d = $4; sub(/s,$/, "", d)}
       /Non-2xx or 3xx responses:/ {bad = $5}
       END {printf "%.1f\n", (n - bad) / d}' <<<"$out"
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

dedar_url="http://127.0.0.1:$dedar_port/page.html"
nginx_url="http://127.0.0.1:$nginx_port/page.html"
echo "8 KB page, Connection: close, wrk ${seconds}s per measurement, $rounds rounds, $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
for url in "$dedar_url" "$nginx_url"; do  # warm-up
  wrk -t2 -c32 -d2s -H 'Connection: close' "$url" >/dev/null
done
status=0
for connections in 1 32 256; do
  dedar_all=()
  nginx_all=()
  for round in $(seq "$rounds"); do
    dedar_all+=("$(measure "$connections" "$dedar_url")")
    nginx_all+=("$(measure "$connections" "$nginx_url")")
  done
  dedar_rps=$(printf '%s\n' "${dedar_all[@]}" | median)
  nginx_rps=$(printf '%s\n' "${nginx_all[@]}" | median)
  printf '%4d connections: dedar %8.0f  nginx %8.0f  200 answers/s (median of %s)  ratio %5.2f\n' \
    "$connections" "$dedar_rps" "$nginx_rps" "$rounds" "$(awk -v a="$dedar_rps" -v b="$nginx_rps" 'BEGIN {print a / b}')"
done

/usr/bin/python3 bench/http/load_checks.py held "$dedar_port" "$dedar_pid" /page.html || status=1
/usr/bin/python3 bench/http/load_checks.py rewrite "$dedar_port" "$work/program/html" rewritten.html || status=1
exit "$status"
