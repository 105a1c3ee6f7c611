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
