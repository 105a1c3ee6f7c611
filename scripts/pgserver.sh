#!/usr/bin/env bash
# A private PostgreSQL 15 cluster for the ODBC driver's tests and benchmarks,
# so that nothing touches a system-wide server or another developer's one.
#
#   scripts/pgserver.sh start <state-dir>   start one; writes <state-dir>/server.env
#   scripts/pgserver.sh stop  <state-dir>   stop it (by its PID) and remove <state-dir>
#
# The cluster lives in <state-dir>/data (in a folder under /tmp when run as
# root and the user "postgres" cannot reach <state-dir>), listens on
# 127.0.0.1 on a free port and on a socket in the run folder beside it, and has one superuser "trovix" with a
# password made up for this run (password authentication, also over the
# socket). When run as root the server runs as the user "postgres".
# server.env (mode 0600) holds TROVIX_PG_HOST, TROVIX_PG_PORT, TROVIX_PG_USER,
# TROVIX_PG_PASSWORD, TROVIX_PG_SOCKET_DIR and TROVIX_PG_PID.
set -euo pipefail

usage() { echo "usage: $0 start|stop <state-dir>" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
dir=$2
# shellcheck source=serverlib.sh
. "$(dirname "$0")/serverlib.sh"

find_bin() {
    for d in "${TROVIX_PG_BIN:-}" /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
        if [ -n "$d" ] && [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then echo "$d"; return; fi
    done
    echo "pgserver.sh: initdb and pg_ctl are missing; install the package postgresql" >&2
    exit 1
}

as_owner() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# INT: a fast shutdown.
stop_server() { stop_pid "$dir/server.pid" INT; }

case "$cmd" in
start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    stop_server
    bin=$(find_bin)
    remove_server_home "$dir"
    rm -rf "$dir/data" "$dir/run" "$dir/server.env" "$dir/server.pid"
    chmod 711 "$dir"
    home=$(server_home "$dir" postgres)
    mkdir -p "$home/data" "$home/run"
    password=$(new_password)
    umask 077
    printf '%s\n' "$password" > "$home/pwfile"
    if [ "$(id -u)" = 0 ]; then chown postgres "$home/data" "$home/run" "$home/pwfile"; fi
    as_owner "$bin/initdb" -D "$home/data" -U trovix --pwfile="$home/pwfile" -A scram-sha-256 -E UTF8 \
        --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { echo "pgserver.sh: initdb failed:" >&2; cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$home/pwfile"
    started=""
    for _ in $(seq 1 20); do
        port=$(random_port)
        port_busy "$port" && continue
        # -l keeps the server's output away from the caller's pipes.
        if as_owner "$bin/pg_ctl" -D "$home/data" -l "$home/data/server.log" -w -t 30 \
            -o "-p $port -k $home/run -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=60" start \
            >"$dir/pg_ctl.log" 2>&1; then
            started=1
            break
        fi
    done
    if [ -z "$started" ]; then
        echo "pgserver.sh: the PostgreSQL server did not start; its log:" >&2
        cat "$home/data/server.log" >&2 || true
        exit 1
    fi
    pid=$(head -n 1 "$home/data/postmaster.pid")
    echo "$pid" > "$dir/server.pid"
    cat > "$dir/server.env" <<EOT
TROVIX_PG_HOST=127.0.0.1
TROVIX_PG_PORT=$port
TROVIX_PG_USER=trovix
TROVIX_PG_PASSWORD=$password
TROVIX_PG_SOCKET_DIR=$home/run
TROVIX_PG_PID=$pid
EOT
    echo "PostgreSQL server started on 127.0.0.1:$port (pid $pid)"
    ;;
stop)
    [ -d "$dir" ] || exit 0
    stop_server
    remove_server_home "$dir"
    rm -rf "$dir"
    echo "PostgreSQL server stopped"
    ;;
*)
    usage
    ;;
esac
