#!/usr/bin/env bash
# Runs Dedar against a demo dispatch database and the dispatch server simulator, and plays a short
# scenario so that the pages change. Ctrl-C stops everything this script started.
#
#   demo/run-demo.sh [--port HTTP_PORT] [--sim-port PORT] [--no-scenario]
#                    [--once | --hold-after-scenario | --control]
#
#   --port HTTP_PORT   port of Dedar's page server (default 8080)
#   --sim-port PORT    port of the dispatch server simulator (default 2200)
#   --no-scenario      only connect; the pages show the demo database as loaded
#   --once             play the scenario without pauses, check the pages over HTTP, stop (exit 1 on a
#                      failed check)
#   --hold-after-scenario  play the scenario without pauses, print "run-demo: scenario played" and keep
#                      everything running until Ctrl-C (for checking the pages with a browser)
#   --control          as --hold-after-scenario, then read lines from standard input until it ends:
#                      "sim <command>" hands a command to the simulator, "stop-sim" kills it, "start-sim"
#                      starts it again, "stop-dedar" and "start-dedar" stop and start the program; each line
#                      done is confirmed with "run-demo: did <line>" (for tests)
#
# The program folder is demo-run/ at the repository root: templates, hmtl.ini, html/ with the pages, and
# the logs sim.log and dedar.log. Environment: DEDAR_DEMO_DIR another program folder; DEDAR_BUILD_DIR
# another build folder than build/; DEDAR_BINARY a program already built (nothing installed or built).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
http_port=8080
sim_port=2200
scenario=1
once=0
hold=0
control=0
while [ $# -gt 0 ]; do
    case "$1" in
    --port) http_port=${2:?--port needs a number}; shift 2 ;;
    --sim-port) sim_port=${2:?--sim-port needs a number}; shift 2 ;;
    --no-scenario) scenario=0; shift ;;
    --once) once=1; shift ;;
    --hold-after-scenario) hold=1; shift ;;
    --control) hold=1; control=1; shift ;;
    -h | --help) sed -n '2,23s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "run-demo: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
if [ "$once" = 1 ] && [ "$hold" = 1 ]; then
    echo "run-demo: --once excludes --hold-after-scenario and --control" >&2
    exit 2
fi

build=${DEDAR_BUILD_DIR:-$repo/build}
run=${DEDAR_DEMO_DIR:-$repo/demo-run}
# The program, the simulator's sql lines and isql-fb reach Firebird on this port.
fb_port=${DEDAR_FB_PORT:-3050}
export DEDAR_FB_PORT=$fb_port
demo_user=DEDAR_DEMO_$$  # one per run, so that two demos never share (and drop) one user
say() { echo "run-demo: $*"; }
listening() { [ -n "$(ss -ltnH "( sport = :$1 )")" ]; }

for port in "$http_port" "$sim_port"; do
    if listening "$port"; then
        echo "run-demo: port $port is taken; choose another with --port or --sim-port" >&2
        exit 1
    fi
done

if [ -n "${DEDAR_BINARY:-}" ]; then
    dedar=$DEDAR_BINARY
else
    say "the first run installs what is missing and builds the program: about two minutes"
    bash "$repo/scripts/install-deps.sh"
    cmake -S "$repo" -B "$build" -G Ninja >/dev/null
    ninja -C "$build" dedar-nox
    dedar=$build/src/shell/dedar-nox
fi

# Everything below is undone by cleanup, in reverse order, whatever way the script ends.
state=$(mktemp -d /tmp/dedar-demo-XXXXXX)
chmod 0755 "$state"
started_firebird=0
database_created=0
sim_pid=
dedar_pid=

stop_pid() {  # TERM, up to ten seconds, then KILL
    local pid=$1
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    trap - EXIT
    trap '' INT TERM  # a second Ctrl-C must not cut the cleanup short
    stop_pid "$dedar_pid"
    stop_pid "$sim_pid"
    if [ "$database_created" = 1 ]; then
        printf 'DROP USER %s;\nCOMMIT;\nDROP DATABASE;\n' "$demo_user" |
            isql-fb -q "$dsn" >/dev/null 2>&1 || say "could not drop the demo database"
    fi
    if [ "$started_firebird" = 1 ]; then
        bash "$repo/scripts/firebird-server.sh" stop "$state"
    fi
    rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Firebird: use the server that listens, or start one for this run only.
if ! listening "$fb_port"; then
    say "starting a Firebird server"
    bash "$repo/scripts/firebird-server.sh" start "$state"
    started_firebird=1
else
    install -d -o firebird -g firebird -m 0770 "$state/databases"
fi
if [ -z "${DEDAR_FB_SYSDBA_PASSWORD:-}" ]; then
    # shellcheck disable=SC1091
    . /etc/firebird/3.0/SYSDBA.password
    DEDAR_FB_SYSDBA_USER=$ISC_USER
    DEDAR_FB_SYSDBA_PASSWORD=$ISC_PASSWORD
fi
# isql-fb and the simulator take the credentials from the environment, never from the command line.
export ISC_USER=${DEDAR_FB_SYSDBA_USER:-SYSDBA} ISC_PASSWORD=$DEDAR_FB_SYSDBA_PASSWORD
export DEDAR_FB_SYSDBA_USER=$ISC_USER DEDAR_FB_SYSDBA_PASSWORD=$ISC_PASSWORD

# A fresh demo database, and a user that may only read it.
database=$state/databases/demo.fdb
dsn=localhost/$fb_port:$database
say "creating the demo database $database"
echo "CREATE DATABASE '$dsn' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;" | isql-fb -q -b
database_created=1
isql-fb -q -b -ch UTF8 "$dsn" -i "$repo/tests/fixtures/sql/schema.sql"
isql-fb -q -b -ch UTF8 "$dsn" -i "$repo/demo/sql/demo-data.sql"
demo_password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
isql-fb -q -b "$dsn" <<EOF
CREATE OR ALTER USER $demo_user PASSWORD '$demo_password';
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
    DECLARE tabelle VARCHAR(63);
BEGIN
    FOR SELECT TRIM(RDB\$RELATION_NAME) FROM RDB\$RELATIONS WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0
        INTO :tabelle
    DO EXECUTE STATEMENT 'GRANT SELECT ON "' || tabelle || '" TO USER $demo_user';
END^
SET TERM ; ^
COMMIT;
EOF

# The program folder: templates beside the settings file, pages in html/.
# Only what this script puts there is replaced, in case DEDAR_DEMO_DIR names a folder of other uses.
rm -rf "$run/html"
rm -f "$run/hmtl.ini" "$run/sim.log" "$run/dedar.log"
mkdir -p "$run/html"
cp "$repo"/demo/templates/* "$run/"
cp "$repo"/web/* "$repo"/demo/html/* "$run/html/"
# The settings file is Windows-1252 with CR LF; "Offene_Einsätze_darstellen" holds the byte E4.
printf '%s\r\n' \
    '[Einstellungen]' \
    "Offene_Eins$(printf '\xe4')tze_darstellen=1" \
    'Letzte_24_h=1' \
    'Tableaus_darstellen=1' \
    'HTTPServer=1' \
    'FTPUpload=0' \
    "HTTP-Port=$http_port" \
    '[FTP]' \
    'Interval=120' \
    '[Server]' \
    'Host=localhost' \
    "Port=$sim_port" >"$run/hmtl.ini"

# The simulator waits for the program's identification, then plays the scenario.
script=$state/connect.txt
printf 'expect KONFIG|USER|ZIVEREZUZODI\nsync\n' >"$script"
[ "$scenario" = 1 ] && script=$repo/demo/scenario.txt
# Where the simulator listens and which database it changes: the same at every start.
sim_connection=(--port "$sim_port" --db-path "$database" --db-user "$demo_user" --sql-database "$dsn")
sim_options=("${sim_connection[@]}" --script "$script")
if [ "$once" = 1 ] || [ "$hold" = 1 ]; then sim_options+=(--sleep-scale 0 --enq-interval 2); fi
[ "$once" = 1 ] && sim_options+=(--exit-after-script)
sim_input=/dev/null
if [ "$control" = 1 ]; then
    # After its script the simulator takes commands from a pipe that this script keeps open.
    sim_input=$state/sim.in
    mkfifo "$sim_input"
    exec 3<>"$sim_input"
    sim_options+=(--script -)
fi
count() {  # lines of file $2 holding $1
    local lines
    lines=$(grep -c -- "$1" "$2" 2>/dev/null)
    echo "${lines:-0}"
}

start_sim() {  # options of the simulator; its frames go to its log
    local started
    started=$(count 'listening on' "$run/sim.log")
    DISPATCH_SIM_DB_PASSWORD=$demo_password /usr/bin/python3 "$repo/tools/dispatch-sim/dispatch_sim.py" \
        "$@" <"$sim_input" >>"$run/sim.log" 2>&1 &
    sim_pid=$!
    for _ in $(seq 1 100); do
        [ "$(count 'listening on' "$run/sim.log")" -gt "$started" ] && return 0
        kill -0 "$sim_pid" 2>/dev/null || { cat "$run/sim.log" >&2; exit 1; }
        sleep 0.1
    done
}

start_dedar() {  # status and request lines go to its log; German regional settings for the pages
    LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 "$dedar" --headless --log-requests --dir "$run" </dev/null >>"$run/dedar.log" 2>&1 &
    dedar_pid=$!
}

start_sim "${sim_options[@]}"
start_dedar
say "dedar runs (pid $dedar_pid), simulator on port $sim_port (pid $sim_pid)"

connected=0
for _ in $(seq 1 300); do
    if grep -q ' INFO database: open: ' "$run/dedar.log"; then connected=1; break; fi
    kill -0 "$dedar_pid" 2>/dev/null || break
    sleep 0.1
done
if [ "$connected" != 1 ]; then
    echo "run-demo: the program did not connect; its log:" >&2
    cat "$run/dedar.log" >&2
    exit 1
fi

if [ "$once" = 1 ]; then
    say "pages: http://localhost:$http_port/"
    sim_status=0
    wait "$sim_pid" || sim_status=$?
    sim_pid=
    failed=0
    [ "$sim_status" = 0 ] || { say "the simulator's script failed (see $run/sim.log)"; failed=1; }
    check() {  # page, text it must hold
        local body
        if ! body=$(curl -fsS "http://localhost:$http_port/$1" | iconv -f WINDOWS-1252 -t UTF-8); then
            say "FAILED: $1 not served"
            failed=1
        elif ! grep -qF -- "$2" <<<"$body"; then
            say "FAILED: $1 lacks \"$2\""
            failed=1
        else
            say "ok: $1 holds \"$2\""
        fi
    }
    check "" "Integrierte Leitstelle Musterstadt"
    check 1.html "Feuerwehr Nord"
    check 2.html "FF Südhausen"
    check 3.html "RK 83/2"
    check 4.html "Führungsdienst"
    check alarm.html "FF Musterstadt"
    check offene.html "10458"
    check last24.html "10451"
    check 10458.html "B 3 Brand Landwirtschaft"
    if [ "$scenario" = 1 ]; then
        check offene.html "B 1 Containerbrand"
        check 10461.html "Container in Vollbrand"
        check tafel.html "B 1 Containerbrand"
    else
        check tafel.html "B 3 Brand Landwirtschaft"
    fi
    exit "$failed"
fi

if [ "$hold" = 1 ]; then
    # The simulator's script ends with a sync, so the program has handled every message by then.
    played() { grep -qE ' script: done$' "$run/sim.log" || grep -qF " script: played $script" "$run/sim.log"; }
    until played || grep -qE ' script: failed' "$run/sim.log"; do
        if ! kill -0 "$sim_pid" 2>/dev/null || ! kill -0 "$dedar_pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    if ! played; then
        say "the simulator's script failed (see $run/sim.log)"
        exit 1
    fi
    say "scenario played"
elif [ "$scenario" = 1 ]; then
    say "playing demo/scenario.txt in the background: watch the pages change"
fi

if [ "$control" = 1 ]; then
    while IFS= read -r line; do
        case "$line" in
        sim\ *) printf '%s\n' "${line#sim }" >&3 ;;
        stop-sim) kill -KILL "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; sim_pid= ;;
        start-sim) start_sim "${sim_connection[@]}" --script - --sleep-scale 0 --enq-interval 2 ;;
        stop-dedar) stop_pid "$dedar_pid"; dedar_pid= ;;
        start-dedar) start_dedar ;;
        *) say "unknown control line: $line"; continue ;;
        esac
        say "did $line"
    done
    exit 0
fi

say "logs: $run/sim.log (frames on the link) and $run/dedar.log (the log, every request included)"
say "open http://localhost:$http_port/ in a browser; Ctrl-C stops the demo"
say "the wall screen, which the scenario's alarm takes over for two minutes:"
say "  http://localhost:$http_port/1.html?alarm=tafel.html&minuten=2&ton=1"
say "the screen of FF Musterstadt, which only its own radio alarm (21301 in the scenario) takes over:"
say "  http://localhost:$http_port/1.html?schleife=21301,21302&alarm=alarm.html&minuten=2&ton=1"
wait "$dedar_pid" || true
dedar_pid=
say "dedar has ended"
