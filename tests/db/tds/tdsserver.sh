#!/usr/bin/env bash
# Starts and stops the TDS test responder (tds_responder.py) for a test run.
#
#   tdsserver.sh start <state-dir> [python3]   start one; writes <state-dir>/server.env
#   tdsserver.sh stop  <state-dir>             stop it and remove <state-dir>
#
# The responder listens on a free port of 127.0.0.1 and accepts one login,
# whose password is made up for this run. server.env (mode 0600) holds
# TROVIX_TDS_HOST, TROVIX_TDS_PORT, TROVIX_TDS_USER, TROVIX_TDS_PASSWORD and
# TROVIX_TDS_PID as shell assignments. Setting TDS_RESPONDER_LOG to a file
# makes the responder write every request it gets there.
set -euo pipefail

usage() { echo "usage: $0 start <state-dir> [python3] | stop <state-dir>" >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../../scripts/serverlib.sh
. "$here/../../../scripts/serverlib.sh"

stop_server() { stop_pid "$dir/server.pid" TERM; }

case "$cmd" in
start)
    python=${3:-python3}
    command -v "$python" >/dev/null 2>&1 || { echo "tdsserver.sh: $python is missing; install python3" >&2; exit 1; }
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    stop_server
    rm -f "$dir/server.env" "$dir/server.pid" "$dir/port"
    chmod 700 "$dir"
    umask 077
    password=$(new_password)
    printf '%s\n' "$password" > "$dir/password"
    user=trovix_test
    setsid "$python" "$here/tds_responder.py" --user "$user" --password-file "$dir/password" \
        --port-file "$dir/port" </dev/null >"$dir/server.log" 2>&1 &
    pid=$!
    echo "$pid" > "$dir/server.pid"
    for _ in $(seq 1 100); do
        [ -s "$dir/port" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$dir/port" ]; then
        echo "tdsserver.sh: the TDS responder did not start; its log:" >&2
        cat "$dir/server.log" >&2 || true
        stop_server
        exit 1
    fi
    port=$(cat "$dir/port")
    cat > "$dir/server.env" <<ENV
TROVIX_TDS_HOST=127.0.0.1
TROVIX_TDS_PORT=$port
TROVIX_TDS_USER=$user
TROVIX_TDS_PASSWORD=$password
TROVIX_TDS_PID=$pid
ENV
    echo "TDS responder started on 127.0.0.1:$port (pid $pid)"
    ;;
stop)
    [ -d "$dir" ] || exit 0
    stop_server
    rm -rf "$dir"
    echo "TDS responder stopped"
    ;;
*)
    usage
    ;;
esac
