# Shell helpers of the private test servers' scripts (sourced, not run).

# True when something listens on 127.0.0.1:<port>.
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A random port from 20000 to 59999.
random_port() { echo $((20000 + RANDOM % 40000)); }

# A password made up for one run.
new_password() { head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20; }

# stop_pid <pid file> <signal>: stops the process whose PID the file holds
# (and nothing else), waiting up to 15 s before killing it.
stop_pid() {
    local pid=""
    [ -f "$1" ] && pid=$(cat "$1")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "-$2" "$pid" 2>/dev/null || true
        for _ in $(seq 1 150); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
}

# server_home <state dir> <server user>: the folder for the server's own
# files (data, socket, log). The state folder itself, unless the script runs
# as root and the server's user cannot reach it (a build under /root, say):
# then a fresh folder under /tmp, named in <state dir>/home so that
# remove_server_home finds it.
server_home() {
    local home
    if [ "$(id -u)" != 0 ] || runuser -u "$2" -- test -x "$1"; then echo "$1"; return; fi
    home=$(mktemp -d /tmp/trovix-server.XXXXXX)
    chmod 711 "$home"
    echo "$home" > "$1/home"
    echo "$home"
}

# remove_server_home <state dir>: removes the folder server_home made, if any.
remove_server_home() {
    local home
    [ -f "$1/home" ] || return 0
    home=$(cat "$1/home")
    case "$home" in /tmp/trovix-server.*) rm -rf "$home" ;; esac
    rm -f "$1/home"
}
