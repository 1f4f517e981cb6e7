#!/usr/bin/env bash
# Starts or stops a Firebird 3 server on 127.0.0.1:$DEDAR_FB_PORT (default 3050) for the tests and the
# demo, without systemd.
#   firebird-server.sh start STATE_DIR   starts the server, creates the test user, writes STATE_DIR/env
#   firebird-server.sh stop STATE_DIR    stops the server that start began (by its PID)
# STATE_DIR/env sets DEDAR_FB_PORT, DEDAR_FB_SYSDBA_PASSWORD, DEDAR_TEST_FB_USER, DEDAR_TEST_FB_PASSWORD
# and DEDAR_TEST_FB_DIR (a folder the server can write databases into).
set -euo pipefail

command=${1:?start or stop}
state=${2:?state folder}
port=${DEDAR_FB_PORT:-3050}
mkdir -p "$state"
state=$(cd "$state" && pwd)

server_pid() { ss -ltnpH "( sport = :$port )" | sed -n 's/.*pid=\([0-9]*\).*/\1/p' | head -n 1; }

case "$command" in
start)
    if [ -n "$(server_pid)" ]; then
        echo "firebird-server: port $port is taken already (pid $(server_pid))" >&2
        exit 1
    fi
    install -d -o firebird -g firebird -m 0770 /tmp/firebird
    install -d -o firebird -g firebird -m 0770 "$state/databases"
    # shellcheck disable=SC1091
    . /etc/firebird/3.0/SYSDBA.password
    if [ "$port" != 3050 ]; then
        # A server beside the one on 3050: it opens the security database for itself alone (server mode
        # Super), so this one gets a root of its own with a fresh security database and lock folder.
        root=$state/root
        mkdir -p "$root"
        # The character sets' module is found only in a folder of the root itself.
        for item in /usr/lib/x86_64-linux-gnu/firebird/3.0/*; do
            case $(basename "$item") in
            firebird.conf | include) ;;
            intl) cp -rL "$item" "$root/" ;;
            *) ln -sfn "$item" "$root/" ;;
            esac
        done
        install -d -o firebird -g firebird -m 0770 "$state/security" "$state/lock"
        { cat /etc/firebird/3.0/firebird.conf; echo "SecurityDatabase = $state/security/security3.fdb"; } \
            >"$root/firebird.conf"
        echo "CREATE DATABASE '$state/security/security3.fdb';
              INPUT '/usr/share/firebird/3.0/security.sql';
              COMMIT;
              CREATE USER $ISC_USER PASSWORD '$ISC_PASSWORD';
              COMMIT;" |
            FIREBIRD=$root FIREBIRD_LOCK=$state/lock isql-fb -q -b -user "$ISC_USER" >/dev/null
        chown -R firebird:firebird "$state/security" "$state/lock"
        export FIREBIRD=$root FIREBIRD_LOCK=$state/lock
    fi
    setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird -p "$port" \
        </dev/null >"$state/server.log" 2>&1 &
    pid=$!
    echo "$pid" >"$state/server.pid"
    for _ in $(seq 1 100); do
        [ "$(server_pid)" = "$pid" ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$state/server.log" >&2; exit 1; }
        sleep 0.05
    done
    [ "$(server_pid)" = "$pid" ] || { echo "firebird-server: did not start" >&2; exit 1; }

    test_password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
    # The user lives in the security database, which any database of the server reaches; the database
    # made to reach it is only a door, so one left by an earlier run goes.
    rm -f "$state/databases/users.fdb"
    echo "CREATE DATABASE 'localhost/$port:$state/databases/users.fdb';
          CREATE OR ALTER USER DEDAR_TEST PASSWORD '$test_password';" |
        isql-fb -q -b -user "$ISC_USER" -password "$ISC_PASSWORD" >/dev/null
    {
        echo "export DEDAR_FB_PORT='$port'"
        echo "export DEDAR_FB_SYSDBA_USER='$ISC_USER'"
        echo "export DEDAR_FB_SYSDBA_PASSWORD='$ISC_PASSWORD'"
        echo "export DEDAR_TEST_FB_USER='DEDAR_TEST'"
        echo "export DEDAR_TEST_FB_PASSWORD='$test_password'"
        echo "export DEDAR_TEST_FB_DIR='$state/databases'"
    } >"$state/env"
    ;;
stop)
    [ -f "$state/server.pid" ] || exit 0
    pid=$(cat "$state/server.pid")
    kill -TERM "$pid" 2>/dev/null || true
    # The server now and then loses a SIGTERM; give it five seconds, then kill it.
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$state/server.pid"
    ;;
*)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
