#!/usr/bin/env bash
# A private Firebird 3 server for tests and benchmarks, so that nothing
# touches the machine's own server or another developer's instance.
#
#   scripts/fbserver.sh start <state-dir>   start one; writes <state-dir>/server.env
#   scripts/fbserver.sh stop  <state-dir>   stop it and remove <state-dir>
#
# The instance gets its own root folder (firebird.conf, databases.conf, a new
# security database), its own lock folder, a free TCP port on 127.0.0.1 (or
# on the address in TROVIX_FB_BIND, e.g. inside a network namespace) and a
# SYSDBA password made up for this run. It runs as the calling user, so the
# database files that user's tests create are its own. server.env (mode 0600)
# holds TROVIX_FB_HOST, TROVIX_FB_PORT, TROVIX_FB_USER, TROVIX_FB_PASSWORD and
# TROVIX_FB_PID as shell assignments.
set -euo pipefail
bind=${TROVIX_FB_BIND:-127.0.0.1}

usage() { echo "usage: $0 start|stop <state-dir>" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
dir=$2

find_fb_root() {
    if [ -n "${TROVIX_FB_ROOT:-}" ]; then echo "$TROVIX_FB_ROOT"; return; fi
    local engine
    engine=$(find /usr/lib /usr/lib64 /opt/firebird -name libEngine12.so -path '*plugins*' 2>/dev/null | head -n 1 || true)
    [ -n "$engine" ] || { echo "fbserver.sh: no Firebird 3 engine (libEngine12.so) found; install firebird3.0-server-core" >&2; exit 1; }
    dirname "$(dirname "$engine")"
}

find_server() {
    for b in "${TROVIX_FB_SERVER:-}" /usr/sbin/firebird /opt/firebird/bin/firebird; do
        if [ -n "$b" ] && [ -x "$b" ]; then echo "$b"; return; fi
    done
    echo "fbserver.sh: the Firebird server binary (/usr/sbin/firebird) is missing; install firebird3.0-server-core" >&2
    exit 1
}

find_isql() {
    for b in isql-fb isql; do
        if command -v "$b" >/dev/null 2>&1; then command -v "$b"; return; fi
    done
    echo "fbserver.sh: isql-fb is missing; install firebird3.0-utils" >&2
    exit 1
}

port_busy() { (exec 3<>"/dev/tcp/$bind/$1") 2>/dev/null; }

stop_server() {
    local env="$dir/server.env" pid=""
    if [ -f "$env" ]; then
        pid=$(sed -n 's/^TROVIX_FB_PID=//p' "$env")
    elif [ -f "$dir/server.pid" ]; then
        pid=$(cat "$dir/server.pid")
    fi
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
}

case "$cmd" in
start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    stop_server
    fbroot=$(find_fb_root)
    server=$(find_server)
    isql=$(find_isql)
    root="$dir/root"
    rm -rf "$root" "$dir/lock" "$dir/tmp" "$dir/server.env" "$dir/server.pid"
    mkdir -p "$root" "$dir/lock" "$dir/tmp"
    chmod 700 "$dir"
    for f in firebird.msg plugins lib UDF plugins.conf fbtrace.conf; do
        if [ -e "$fbroot/$f" ]; then ln -s "$fbroot/$f" "$root/$f"; fi
    done
    # The character set module is looked up under the root folder and must
    # be a file there: reached through a symbolic link it is not accepted
    # ("CHARACTER SET WIN1251 is not installed").
    mkdir -p "$root/intl"
    cp "$fbroot/intl/"libfbintl.so* "$root/intl/"
    echo "# no aliases" > "$root/databases.conf"
    password=$(head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)

    write_conf() {
        cat > "$root/firebird.conf" <<EOF
RemoteServicePort = $1
RemoteBindAddress = $bind
SecurityDatabase = $root/security3.fdb
ServerMode = Super
UdfAccess = None
AuthServer = Srp
EOF
    }
    write_conf 3050
    export FIREBIRD="$root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"
    # A new security database, and SYSDBA in it, through embedded access.
    printf "create database '%s/security3.fdb';\ncreate or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" \
        "$root" "$password" | "$isql" -q -user SYSDBA >"$dir/isql.log" 2>&1 \
        || { echo "fbserver.sh: cannot create the security database:" >&2; cat "$dir/isql.log" >&2; exit 1; }

    started=""
    for _ in $(seq 1 20); do
        port=$((20000 + RANDOM % 40000))
        port_busy "$port" && continue
        write_conf "$port"
        setsid "$server" </dev/null >"$dir/server.log" 2>&1 &
        pid=$!
        echo "$pid" > "$dir/server.pid"
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            if port_busy "$port"; then started=1; break; fi
            sleep 0.1
        done
        # A server that cannot bind its port keeps running; someone else's
        # may have taken the port meanwhile. Only ours knows this password.
        if [ -n "$started" ] && ! printf 'SELECT 1 FROM RDB$DATABASE;\n' |
            "$isql" -q -user SYSDBA -password "$password" "$bind/$port:$root/security3.fdb" >/dev/null 2>&1; then
            started=""
        fi
        [ -n "$started" ] && break
        kill -KILL "$pid" 2>/dev/null || true
    done
    if [ -z "$started" ]; then
        echo "fbserver.sh: the Firebird server did not start; its log:" >&2
        cat "$dir/server.log" >&2 || true
        exit 1
    fi
    umask 077
    cat > "$dir/server.env" <<EOF
TROVIX_FB_HOST=$bind
TROVIX_FB_PORT=$port
TROVIX_FB_USER=SYSDBA
TROVIX_FB_PASSWORD=$password
TROVIX_FB_PID=$pid
EOF
    echo "Firebird server started on $bind:$port (pid $pid)"
    ;;
stop)
    [ -d "$dir" ] || exit 0
    stop_server
    rm -rf "$dir"
    echo "Firebird server stopped"
    ;;
*)
    usage
    ;;
esac
