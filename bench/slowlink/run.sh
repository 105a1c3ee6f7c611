#!/usr/bin/env bash
# Copies over a slow link: the whole-transfer benchmark's table (see
# bench/transfer/run.sh) and the demo tables, copied by `trovix-cli transfer`
# to and from a private Firebird server that sits behind a link with a delay
# of 2.5 ms each way (5 ms round trip), and the same on plain loopback to the
# same server. The benchmark table is also copied inside the server by
# `INSERT INTO BENCH_T SELECT * FROM BENCH` (isql-fb over the same link) with
# the same trigger and index switched off and on around it, as in
# bench/transfer. (The demo tables have no in-engine counterpart: such a copy
# needs source and target table in one database.)
#
# Runs as root. It makes a network namespace with a veth pair of its own
# (10.213.X.1 on this side, 10.213.X.2 inside, X free on this machine), runs
# the server inside it (scripts/fbserver.sh with TROVIX_FB_BIND) and puts the
# delay on the link:
#   - netem on both ends of the veth pair when the kernel has it;
#   - else a userspace relay inside the namespace (trovix_delay_relay, built
#     from bench/slowlink/DelayRelay.cpp) between the veth address and the
#     server, which holds every chunk of each direction for the delay while
#     the stream keeps flowing. Its delay is calibrated first: 1-byte
#     requests through a relay of the same kind to an echo server measure
#     the round trip, and the delay each way is corrected by the relay's own
#     overhead until the round trip is twice the delay asked (within 0.1 ms).
# The script says which one it used and the round trip achieved (ping with
# netem; the calibrated relay's, as a prompt real-time process sees it and as
# an ordinary process on this busy machine sees it, otherwise). "loopback" runs trovix-cli and isql-fb inside
# the namespace against the server's address there, without any delay.
# Everything it made (namespace, veth pair, server, relays, temporary files)
# goes on exit, also on an error or Ctrl-C.
#
#   bench/slowlink/run.sh [--rows N] [--turns N] [--delay-ms MS] [--links "slow loopback"]
#                         [--parallel N] [--no-demo] [--demo-events N] [-- extra trovix-cli options]
#
# --parallel N is passed to trovix-cli transfer (and measured beside the
# serial run) only when this build's trovix-cli has that option.
# Prints per turn and link the seconds of each copy and trovix's speed as a
# share of the in-engine copy's (seconds engine / trovix); then the medians, and for
# each kind of copy the ratio of its slow-link speed to its loopback speed.
# Every turn runs every link, the links and the copies in alternating order;
# every copy starts from fresh copies of the databases.
# Builds nothing: run scripts/build.sh (or ninja -C build) first.
set -euo pipefail
cd "$(dirname "$0")/../.."
root_dir=$(pwd)
BUILD_DIR=${TROVIX_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) bin="$BUILD_DIR/bin" ;; *) bin="$root_dir/$BUILD_DIR/bin" ;; esac
[ "$(id -u)" = 0 ] || { echo "run.sh: runs as root (it makes a network namespace)" >&2; exit 1; }
for b in trovix-cli trovix_transfer_bench_setup trovix_delay_relay; do
    [ -x "$bin/$b" ] || { echo "$bin/$b is missing; build first (scripts/build.sh)" >&2; exit 1; }
done
for t in ip isql-fb; do
    command -v "$t" >/dev/null || { echo "run.sh: $t is missing" >&2; exit 1; }
done

rows=200000
turns=3
delay_ms=2.5
links="slow loopback"
parallel=""
demo=1
demo_events=100000
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --rows) rows=$2; shift 2 ;;
        --turns) turns=$2; shift 2 ;;
        --delay-ms) delay_ms=$2; shift 2 ;;
        --links) links=$2; shift 2 ;;
        --parallel) parallel=$2; shift 2 ;;
        --no-demo) demo=""; shift ;;
        --demo-events) demo_events=$2; shift 2 ;;
        --) shift; extra=("$@"); break ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
cli="$bin/trovix-cli"
if [ -n "$parallel" ] && ! "$cli" transfer --help | grep -q -- '--parallel'; then
    echo "This trovix-cli has no --parallel option: measuring the serial copy only."
    parallel=""
fi

ns="trvxsl$$"
veth_host="trvxsl$$h"
veth_ns="trvxsl$$n"
net=""
for x in $(seq 20 250); do
    ip -o addr show | grep -q "10\.213\.$x\." || { net="10.213.$x"; break; }
done
[ -n "$net" ] || { echo "run.sh: no free 10.213.X.0/30 network" >&2; exit 1; }
host_ip="$net.1"
ns_ip="$net.2"

work=$(mktemp -d "${TMPDIR:-/tmp}/trovix-slowlink-bench-XXXXXX")
chmod 755 "$work"
server_dir="$work/server"
relay_pids=()
cleanup() {
    set +e
    for p in "${relay_pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${relay_pids[@]}"; do wait "$p" 2>/dev/null; done
    scripts/fbserver.sh stop "$server_dir" >/dev/null 2>&1
    # Whatever still runs in the namespace was started by this script.
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null
    ip link del "$veth_host" 2>/dev/null
    ip netns del "$ns" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
export TROVIX_REGISTRY="$work/registry.reg"
export TROVIX_HOME="$work/home"
mkdir -p "$work/home" "$work/pristine" "$work/run"

ip netns add "$ns"
ip link add "$veth_host" type veth peer name "$veth_ns"
ip link set "$veth_ns" netns "$ns"
ip addr add "$host_ip/30" dev "$veth_host"
ip link set "$veth_host" up
ip netns exec "$ns" ip addr add "$ns_ip/30" dev "$veth_ns"
ip netns exec "$ns" ip link set "$veth_ns" up
ip netns exec "$ns" ip link set lo up
inns() { ip netns exec "$ns" "$@"; }

TROVIX_FB_BIND="$ns_ip" inns scripts/fbserver.sh start "$server_dir" >/dev/null
# shellcheck disable=SC1091
. "$server_dir/server.env"
fb_port=$TROVIX_FB_PORT

free_port() {
    local p
    while :; do
        p=$((20000 + RANDOM % 40000))
        inns bash -c "(exec 3<>/dev/tcp/$ns_ip/$p) 2>/dev/null" || { echo "$p"; return; }
    done
}
# start_in_ns relay|echo ARGS...: trovix_delay_relay in the namespace; its
# process id in started_pid.
relay_bin="$bin/trovix_delay_relay"
started_pid=""
start_in_ns() {
    local log="$work/relay-$1-$3.log"
    # Started straight (not through a shell function) so that $! is the
    # relay itself: ip netns exec replaces itself with the program.
    ip netns exec "$ns" "$relay_bin" "$@" >"$log" 2>&1 &
    started_pid=$!
    relay_pids+=("$started_pid")
    for _ in $(seq 1 100); do
        grep -q ready "$log" 2>/dev/null && return
        sleep 0.1
    done
    echo "run.sh: the relay did not start:" >&2; cat "$log" >&2; exit 1
}
# probe_rtt PORT: median round trip (ms) of 50 1-byte pings, asked by a
# real-time process (the link's own) or by an ordinary one ("plain").
probe_rtt() {
    if [ "${2:-}" != plain ] && command -v chrt >/dev/null && chrt -f 10 true 2>/dev/null; then
        inns chrt -f 10 "$relay_bin" probe "$ns_ip" "$1" 50
    else
        inns "$relay_bin" probe "$ns_ip" "$1" 50
    fi
}

half=$(awk -v d="$delay_ms" 'BEGIN {print d}')
if tc qdisc add dev "$veth_host" root netem delay "${half}ms" 2>/dev/null &&
    inns tc qdisc add dev "$veth_ns" root netem delay "${half}ms" 2>/dev/null; then
    delay_kind="netem on the veth pair"
    slow_port=$fb_port
    rtt=$(ping -q -c 20 -i 0.05 "$ns_ip" | sed -n 's|.*= [0-9.]*/\([0-9.]*\)/.*|\1|p')
else
    delay_kind="userspace relay (no netem qdisc in this kernel)"
    echo_port=$(free_port)
    start_in_ns echo "$ns_ip" "$echo_port"
    # The relay's own work (two more hops through the loopback, the wake-ups)
    # adds to the delay: the delay each way is lowered by half the excess
    # of the round trip over twice the delay asked.
    want=$(awk -v d="$delay_ms" 'BEGIN {print 2 * d}')
    way=$delay_ms
    for _ in 1 2 3 4; do
        probe_port=$(free_port)
        start_in_ns relay "$ns_ip" "$probe_port" "$ns_ip" "$echo_port" "$way"
        probe_pid=$started_pid
        rtt=$(probe_rtt "$probe_port")
        awk -v r="$rtt" -v w="$want" 'BEGIN {exit !(r - w < 0.1 && w - r < 0.1)}' && break
        way=$(awk -v d="$way" -v r="$rtt" -v w="$want" 'BEGIN {v = d - (r - w) / 2; printf "%.3f", (v > 0 ? v : 0)}')
        kill "$probe_pid" 2>/dev/null; wait "$probe_pid" 2>/dev/null || true
    done
    slow_port=$(free_port)
    start_in_ns relay "$ns_ip" "$slow_port" "$ns_ip" "$fb_port" "$way"
    rtt_plain=$(probe_rtt "$probe_port" plain)
    delay_kind="$delay_kind, ${way} ms each way set; round trip as an ordinary process sees it ${rtt_plain} ms"
fi
echo "Slow link: $delay_kind; ${delay_ms} ms each way asked; measured round trip ${rtt} ms (median of 50)"

echo "Preparing $rows rows ..."
"$bin/trovix_transfer_bench_setup" --dir "$work/pristine" --rows "$rows" >/dev/null
if [ -n "$demo" ]; then
    echo "Preparing the demo databases ($demo_events events) ..."
    "$cli" demo create "$work/pristine" --events "$demo_events" >/dev/null
fi
# The server runs as this user, root; the files stay readable all the same.

# shellcheck source=bench/transfer/engine.sh
. bench/transfer/engine.sh
engine_sql "$rows" > "$work/engine.sql"

fresh() {
    local f
    for f in source target demo_source demo_target; do
        [ -f "$work/pristine/$f.fdb" ] && cp "$work/pristine/$f.fdb" "$work/run/$f.fdb"
    done
    sync
}

# timed <log> <command...>: seconds of the command.
timed() {
    local log=$1; shift
    /usr/bin/time -f "%e" -o "$work/time.txt" "$@" >"$log" 2>&1 || {
        echo "failed: $*" >&2
        tail -20 "$log" >&2
        exit 1
    }
    cat "$work/time.txt"
}

# Copies measured: engine (BENCH in-engine), trovix (BENCH), demo (every demo
# table), and the same two with --parallel when asked.
copies="engine trovix"
[ -n "$parallel" ] && copies="$copies trovix-par"
[ -n "$demo" ] && copies="$copies demo"
[ -n "$demo" ] && [ -n "$parallel" ] && copies="$copies demo-par"

demo_rows=0
auth=(-user SYSDBA -password "$TROVIX_FB_PASSWORD")
# use_link slow|loopback: the configurations, the in-engine copy's database
# and the command prefix of that link.
use_link() {
    link=$1
    case "$link" in
        slow) port=$slow_port; run=() ;;
        loopback) port=$fb_port; run=(ip netns exec "$ns") ;;
        *) echo "unknown link $link (slow, loopback)" >&2; exit 2 ;;
    esac
    conn="Server=$ns_ip Port=$port Password=$TROVIX_FB_PASSWORD"
    for c in source target demo_source demo_target; do
        # The demo databases are of SQL dialect 1, as the demo's own configurations say.
        dialect=3
        case "$c" in demo_*) dialect=1 ;; esac
        # shellcheck disable=SC2086
        "$cli" config set "sl_$c" DB_TYPE=2 DriverID=IB User_Name=SYSDBA CharacterSet=WIN1251 "SQLDialect=$dialect" \
            "Database=$work/run/$c.fdb" $conn >/dev/null
    done
    engine_db="$ns_ip/$port:$work/run/source.fdb"
}

run_copy() {
    local what=$1 s log="$work/out-$1.txt"
    fresh
    case "$what" in
        engine)
            s=$(timed "$log" "${run[@]}" isql-fb -q "${auth[@]}" -i "$work/engine.sql" "$engine_db")
            [ "$(echo "SELECT COUNT(*) FROM BENCH_T;" | "${run[@]}" isql-fb -q "${auth[@]}" "$engine_db" | tr -dc 0-9)" = "$rows" ] ||
                { echo "the in-engine copy did not copy every row" >&2; exit 1; } ;;
        trovix | trovix-par)
            local par=()
            [ "$what" = trovix-par ] && par=(--parallel "$parallel")
            s=$(timed "$log" "${run[@]}" "$cli" transfer --source sl_source --target sl_target --tables BENCH \
                "${par[@]}" "${extra[@]}")
            grep -q "Перенесено $rows записей." "$log" ||
                { echo "trovix did not copy every row:" >&2; tail -20 "$log" >&2; exit 1; } ;;
        demo | demo-par)
            local par=()
            [ "$what" = demo-par ] && par=(--parallel "$parallel")
            s=$(timed "$log" "${run[@]}" "$cli" transfer --source sl_demo_source --target sl_demo_target --all \
                "${par[@]}" "${extra[@]}")
            local n
            n=$(sed -n 's/.*Перенесено \([0-9]*\) записей\..*/\1/p' "$log" | awk '{s += $1} END {print s + 0}')
            [ "$n" -gt 0 ] || { echo "the demo copy copied nothing:" >&2; tail -20 "$log" >&2; exit 1; }
            echo "$n" > "$work/demo_rows.txt" ;;
    esac
    echo "$s" >> "$work/$link-$what.txt"
    echo "$s"
}

# The links take turns within every turn (and the copies within every link),
# each turn in the other order, so that a change of the machine's load
# weighs on all of them alike.
echo "== $rows rows (BENCH)${demo:+ and the demo tables}"
printf "%-5s %-9s" turn link
for c in $copies; do printf " %12s" "$c s"; done
printf " %12s\n" "eng/trovix"
for turn in $(seq 1 "$turns"); do
    link_order=$links
    order=$copies
    if [ $((turn % 2)) -eq 0 ]; then
        link_order=$(echo "$links" | tr ' ' '\n' | tac | tr '\n' ' ')
        order=$(echo "$copies" | tr ' ' '\n' | tac | tr '\n' ' ')
    fi
    for l in $link_order; do
        use_link "$l"
        declare -A sec=()
        for c in $order; do sec[$c]=$(run_copy "$c"); done
        printf "%-5s %-9s" "$turn" "$link"
        for c in $copies; do printf " %12s" "${sec[$c]}"; done
        printf " %12s\n" "$(awk -v t="${sec[trovix]}" -v e="${sec[engine]}" 'BEGIN {printf "%.2f", e / t}')"
        unset sec
    done
done
[ -f "$work/demo_rows.txt" ] && demo_rows=$(cat "$work/demo_rows.txt")

echo
echo "== medians (rows/s; speed ratios: higher is faster)"
printf "%-10s" copy
for link in $links; do printf " %14s %14s" "$link s" "$link rows/s"; done
echo
for c in $copies; do
    n=$rows
    case "$c" in demo*) n=$demo_rows ;; esac
    printf "%-10s" "$c"
    for link in $links; do
        m=$(median < "$work/$link-$c.txt")
        echo "$m" > "$work/$link-$c.median"
        printf " %14s %14.0f" "$m" "$(awk -v r="$n" -v s="$m" 'BEGIN {print r / s}')"
    done
    echo
done
for link in $links; do
    for c in $copies; do
        [ "$c" = engine ] && continue
        case "$c" in demo*) continue ;; esac
        echo "$link: $c speed / in-engine speed = $(awk -v t="$(cat "$work/$link-$c.median")" \
            -v e="$(cat "$work/$link-engine.median")" 'BEGIN {printf "%.2f", e / t}')"
    done
done
if [[ " $links " == *" slow "* && " $links " == *" loopback "* ]]; then
    for c in $copies; do
        echo "$c: slow-link speed / loopback speed = $(awk -v s="$(cat "$work/slow-$c.median")" \
            -v l="$(cat "$work/loopback-$c.median")" 'BEGIN {printf "%.2f", l / s}')"
    done
fi
rtt_end=""
[ -n "${probe_port:-}" ] && rtt_end=$(probe_rtt "$probe_port")
[ -z "${probe_port:-}" ] && rtt_end=$(ping -q -c 20 -i 0.05 "$ns_ip" | sed -n 's|.*= [0-9.]*/\([0-9.]*\)/.*|\1|p')
echo "(link: $delay_kind; round trip ${rtt} ms at the start, ${rtt_end} ms at the end; demo tables: $demo_rows rows)"
