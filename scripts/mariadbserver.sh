#!/usr/bin/env bash
# A private MariaDB server for the ODBC driver's tests and benchmarks; never
# the system's service.
#
#   scripts/mariadbserver.sh start <state-dir>   start one; writes <state-dir>/server.env
#   scripts/mariadbserver.sh stop  <state-dir>   stop it (by its PID) and remove <state-dir>
#
# Its own data directory (<state-dir>/data, made by mariadb-install-db), a
# free port on 127.0.0.1, a socket in <state-dir>/run, and one user "trovix"
# with every privilege and a password made up for this run. When run as
# root the server runs as the user "mysql". server.env (mode 0600) holds
# TROVIX_MY_HOST, TROVIX_MY_PORT, TROVIX_MY_USER, TROVIX_MY_PASSWORD,
# TROVIX_MY_SOCKET and TROVIX_MY_PID.
set -euo pipefail

usage() { echo "usage: $0 start|stop <state-dir>" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
dir=$2
# shellcheck source=serverlib.sh
. "$(dirname "$0")/serverlib.sh"

need() {
    command -v "$1" >/dev/null 2>&1 || [ -x "$1" ] || {
        echo "mariadbserver.sh: $1 is missing; install the package mariadb-server" >&2; exit 1; }
}

stop_server() { stop_pid "$dir/server.pid" TERM; }

case "$cmd" in
start)
    server=${TROVIX_MARIADBD:-/usr/sbin/mariadbd}
    need "$server"
    need mariadb-install-db
    need mariadb
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    stop_server
    remove_server_home "$dir"
    rm -rf "$dir/data" "$dir/run" "$dir/server.env" "$dir/server.pid"
    chmod 711 "$dir"
    owner=$(id -un)
    if [ "$(id -u)" = 0 ]; then owner=mysql; fi
    home=$(server_home "$dir" "$owner")
    mkdir -p "$home/data" "$home/run"
    if [ "$(id -u)" = 0 ]; then chown mysql "$home/data" "$home/run"; fi
    mariadb-install-db --no-defaults --datadir="$home/data" --user="$owner" --skip-test-db \
        --auth-root-authentication-method=socket >"$dir/install.log" 2>&1 \
        || { echo "mariadbserver.sh: mariadb-install-db failed:" >&2; cat "$dir/install.log" >&2; exit 1; }
    password=$(new_password)
    socket="$home/run/mariadb.sock"
    started=""
    for _ in $(seq 1 20); do
        port=$(random_port)
        port_busy "$port" && continue
        setsid "$server" --no-defaults --datadir="$home/data" --user="$owner" --port="$port" \
            --bind-address=127.0.0.1 --socket="$socket" --pid-file="$home/run/mariadbd.pid" \
            --skip-log-bin --innodb-flush-log-at-trx-commit=0 --innodb-buffer-pool-size=128M \
            --max-allowed-packet=256M --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
            --log-error="$home/server.log" </dev/null >/dev/null 2>&1 &
        pid=$!
        echo "$pid" > "$dir/server.pid"
        for _ in $(seq 1 150); do
            kill -0 "$pid" 2>/dev/null || break
            if [ -S "$socket" ] && port_busy "$port"; then started=1; break; fi
            sleep 0.1
        done
        [ -n "$started" ] && break
        kill -KILL "$pid" 2>/dev/null || true
    done
    if [ -z "$started" ]; then
        echo "mariadbserver.sh: the MariaDB server did not start; its log:" >&2
        cat "$home/server.log" >&2 || true
        exit 1
    fi
    # root logs in over the socket as the operating system's root; the
    # tests' user gets a password.
    mariadb --no-defaults -S "$socket" -u root <<EOT
CREATE USER 'trovix'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'trovix'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'trovix'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'trovix'@'localhost' WITH GRANT OPTION;
EOT
    umask 077
    cat > "$dir/server.env" <<EOT
TROVIX_MY_HOST=127.0.0.1
TROVIX_MY_PORT=$port
TROVIX_MY_USER=trovix
TROVIX_MY_PASSWORD=$password
TROVIX_MY_SOCKET=$socket
TROVIX_MY_PID=$pid
EOT
    echo "MariaDB server started on 127.0.0.1:$port (pid $pid)"
    ;;
stop)
    [ -d "$dir" ] || exit 0
    stop_server
    remove_server_home "$dir"
    rm -rf "$dir"
    echo "MariaDB server stopped"
    ;;
*)
    usage
    ;;
esac
