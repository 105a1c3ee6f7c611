#!/usr/bin/env bash
# Whole-transfer benchmark: a table of 200000 rows (the array-insert
# benchmark's shape, blobs included) copied from one Firebird database to
# another by the whole `trovix-cli transfer` process (connect, read metadata,
# switch the target's trigger and secondary index off, count, copy, switch
# them on with the index rebuilt, set the generator), against the same copy
# done inside one database by `INSERT INTO BENCH_T SELECT * FROM BENCH` with
# the same index and trigger switched off and on around it (isql-fb, also
# timed as a whole process). Turns alternate which one goes first; every turn
# starts from fresh copies of the databases.
#
# With --fast-load every turn also runs trovix with --fast-load (the target's
# forced writes off for the copy and on again after it, its pages written to
# disk before the process ends); the three runs of a turn rotate their order,
# and the last column is how many times faster the fast load is than the
# in-engine copy, which runs with forced writes on as the databases have them.
#
#   bench/transfer/run.sh [--rows N] [--turns N] [--embedded-only | --tcp-only] [--fast-load]
#                         [--parallel N [--demo-events N]] [-- extra trovix-cli options]
#
# With --parallel N every mode also copies the demo tables (`trovix-cli demo
# create`, --demo-events events, 100000 by default) with `transfer --all`, one
# table after another and with --parallel N, the two alternating which goes
# first, each from fresh copies; it prints their seconds, the medians and the
# ratio serial / parallel, with the machine's load (uptime) before and after.
#
# Prints per turn the seconds and rows/s of both, trovix's peak memory
# (max RSS) and the ratio trovix / in-engine; then the medians.
# Builds nothing: run scripts/build.sh (or ninja -C build) first.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${TROVIX_BUILD_DIR:-build}
bin="$BUILD_DIR/bin"
for b in trovix-cli trovix_transfer_bench_setup; do
    [ -x "$bin/$b" ] || { echo "$bin/$b is missing; build first (scripts/build.sh)" >&2; exit 1; }
done
command -v isql-fb >/dev/null || { echo "isql-fb is missing (firebird3.0-utils)" >&2; exit 1; }

rows=200000
turns=3
modes="embedded tcp"
extra=()
fast=0
parallel=""
demo_events=100000
while [ $# -gt 0 ]; do
    case "$1" in
        --rows) rows=$2; shift 2 ;;
        --turns) turns=$2; shift 2 ;;
        --embedded-only) modes="embedded"; shift ;;
        --tcp-only) modes="tcp"; shift ;;
        --fast-load) fast=1; shift ;;
        --parallel) parallel=$2; shift 2 ;;
        --demo-events) demo_events=$2; shift 2 ;;
        --) shift; extra=("$@"); break ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

cli=$(cd "$bin" && pwd)/trovix-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/trovix-transfer-bench-XXXXXX")
server_dir="$work/server"
cleanup() {
    scripts/fbserver.sh stop "$server_dir" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
export TROVIX_REGISTRY="$work/registry.reg"
export TROVIX_HOME="$work/home"
mkdir -p "$work/home" "$work/pristine" "$work/run"

echo "Preparing $rows rows ..."
"$bin/trovix_transfer_bench_setup" --dir "$work/pristine" --rows "$rows"
if [ -n "$parallel" ]; then
    echo "Preparing the demo databases ($demo_events events) ..."
    "$cli" demo create "$work/pristine" --events "$demo_events" >/dev/null
fi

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

# The demo tables copied with `transfer --all`, one after another ("serial")
# or with --parallel (parallel), in turns alternating which goes first.
demo_parallel() {
    local conn=$1 turn s p n
    # The demo databases are of SQL dialect 1, as the demo's own configurations say.
    for c in demo_source demo_target; do
        # shellcheck disable=SC2086
        "$cli" config set "bench_$c" DB_TYPE=2 DriverID=IB User_Name=SYSDBA CharacterSet=WIN1251 SQLDialect=1 \
            "Database=$work/run/$c.fdb" $conn >/dev/null
    done
    demo_copy() {
        fresh
        read -r t _ < <(timed "$cli" transfer --source bench_demo_source --target bench_demo_target --all "$@" "${extra[@]}")
        n=$(sed -n 's/.*Перенесено \([0-9]*\) записей\..*/\1/p' "$work/out.txt" | awk '{s += $1} END {print s + 0}')
        [ "$n" -gt 0 ] || { echo "the demo copy copied nothing:" >&2; tail -20 "$work/out.txt" >&2; exit 1; }
        grep -q "завершился с ошибками\|произведен с ошибками" "$work/out.txt" &&
            { echo "the demo copy had errors:" >&2; grep -n "Ошибка" "$work/out.txt" | head >&2; exit 1; }
        echo "$n" > "$work/demo_rows.txt"
        echo "$t"
    }
    echo "-- demo tables: one after another vs --parallel $parallel (load before: $(uptime | sed 's/.*load/load/'))"
    printf "%-5s %12s %12s %8s\n" turn "serial s" "parallel s" ratio
    : > "$work/dser.txt"; : > "$work/dpar.txt"
    for turn in $(seq 1 "$turns"); do
        if [ $((turn % 2)) -eq 1 ]; then
            s=$(demo_copy); p=$(demo_copy --parallel "$parallel")
        else
            p=$(demo_copy --parallel "$parallel"); s=$(demo_copy)
        fi
        printf "%-5s %12s %12s %8s\n" "$turn" "$s" "$p" "$(awk -v s="$s" -v p="$p" 'BEGIN {printf "%.2f", s / p}')"
        echo "$s" >> "$work/dser.txt"; echo "$p" >> "$work/dpar.txt"
    done
    local ms mp
    ms=$(median < "$work/dser.txt"); mp=$(median < "$work/dpar.txt"); n=$(cat "$work/demo_rows.txt")
    printf "%-5s %12s %12s %8s   (%s rows; load after: %s)\n" median "$ms" "$mp" \
        "$(awk -v s="$ms" -v p="$mp" 'BEGIN {printf "%.2f", s / p}')" "$n" "$(uptime | sed 's/.*load/load/')"
}

# Seconds and max RSS (KB) of a command: "seconds kb".
timed() {
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || {
        echo "failed: $*" >&2
        tail -20 "$work/out.txt" >&2
        exit 1
    }
    cat "$work/time.txt"
}

for mode in $modes; do
    if [ "$mode" = tcp ]; then
        scripts/fbserver.sh start "$server_dir" >/dev/null
        # shellcheck disable=SC1091
        . "$server_dir/server.env"
        conn="Server=$TROVIX_FB_HOST Port=$TROVIX_FB_PORT Password=$TROVIX_FB_PASSWORD"
        engine_db="$TROVIX_FB_HOST/$TROVIX_FB_PORT:$work/run/source.fdb"
        engine_auth=(-user SYSDBA -password "$TROVIX_FB_PASSWORD")
    else
        conn=""
        engine_db="$work/run/source.fdb"
        engine_auth=(-user SYSDBA)
    fi
    # shellcheck disable=SC2086
    "$cli" config set bench_source DB_TYPE=2 DriverID=IB User_Name=SYSDBA CharacterSet=WIN1251 SQLDialect=3 \
        "Database=$work/run/source.fdb" $conn >/dev/null
    # shellcheck disable=SC2086
    "$cli" config set bench_target DB_TYPE=2 DriverID=IB User_Name=SYSDBA CharacterSet=WIN1251 SQLDialect=3 \
        "Database=$work/run/target.fdb" $conn >/dev/null

    echo "== $mode: $rows rows"
    if [ "$fast" = 1 ]; then
        printf "%-5s %12s %12s %12s %8s %12s\n" turn "engine s" "trovix s" "fast s" ratio "engine/fast"
    else
        printf "%-5s %12s %12s %12s %12s %12s %8s\n" turn "engine s" "engine r/s" "trovix s" "trovix r/s" "trovix RSS" ratio
    fi
    : > "$work/ratios.txt"; : > "$work/eng.txt"; : > "$work/trx.txt"; : > "$work/rss.txt"
    : > "$work/fast.txt"; : > "$work/speedups.txt"
    for turn in $(seq 1 "$turns"); do
        run_engine() {
            fresh
            read -r es _ < <(timed isql-fb -q "${engine_auth[@]}" -i "$work/engine.sql" "$engine_db")
            [ "$(echo "SELECT COUNT(*) FROM BENCH_T;" | isql-fb -q "${engine_auth[@]}" "$engine_db" | tr -dc 0-9)" = "$rows" ] ||
                { echo "the in-engine copy did not copy every row" >&2; exit 1; }
        }
        run_trovix() {
            fresh
            read -r ts tk < <(timed "$cli" transfer --source bench_source --target bench_target --tables BENCH \
                "${extra[@]}")
            grep -q "Перенесено $rows записей." "$work/out.txt" ||
                { echo "trovix did not copy every row:" >&2; tail -20 "$work/out.txt" >&2; exit 1; }
        }
        run_fast() {
            fresh
            read -r fs _ < <(timed "$cli" transfer --source bench_source --target bench_target --tables BENCH \
                --fast-load "${extra[@]}")
            grep -q "Перенесено $rows записей." "$work/out.txt" ||
                { echo "trovix --fast-load did not copy every row:" >&2; tail -20 "$work/out.txt" >&2; exit 1; }
            [ "$(echo "SELECT MON\$FORCED_WRITES FROM MON\$DATABASE;" |
                isql-fb -q "${engine_auth[@]}" "${engine_db%source.fdb}target.fdb" | tr -dc 0-9)" = 1 ] ||
                { echo "trovix --fast-load left the target's forced writes off" >&2; exit 1; }
        }
        if [ "$fast" = 1 ]; then
            case $((turn % 3)) in
                1) run_engine; run_trovix; run_fast ;;
                2) run_trovix; run_fast; run_engine ;;
                0) run_fast; run_engine; run_trovix ;;
            esac
            ratio=$(awk -v t="$ts" -v e="$es" 'BEGIN {printf "%.2f", t / e}')
            speedup=$(awk -v f="$fs" -v e="$es" 'BEGIN {printf "%.2f", e / f}')
            printf "%-5s %12s %12s %12s %8s %12s\n" "$turn" "$es" "$ts" "$fs" "$ratio" "$speedup"
            echo "$ratio" >> "$work/ratios.txt"; echo "$es" >> "$work/eng.txt"; echo "$ts" >> "$work/trx.txt"
            echo "$fs" >> "$work/fast.txt"; echo "$speedup" >> "$work/speedups.txt"
            continue
        fi
        if [ $((turn % 2)) -eq 1 ]; then run_engine; run_trovix; else run_trovix; run_engine; fi
        ratio=$(awk -v t="$ts" -v e="$es" 'BEGIN {printf "%.2f", t / e}')
        printf "%-5s %12s %12.0f %12s %12.0f %9d MB %8s\n" "$turn" "$es" "$(awk -v r="$rows" -v s="$es" 'BEGIN {print r / s}')" \
            "$ts" "$(awk -v r="$rows" -v s="$ts" 'BEGIN {print r / s}')" $((tk / 1024)) "$ratio"
        echo "$ratio" >> "$work/ratios.txt"; echo "$es" >> "$work/eng.txt"; echo "$ts" >> "$work/trx.txt"
        echo $((tk / 1024)) >> "$work/rss.txt"
    done
    if [ "$fast" = 1 ]; then
        printf "%-5s %12s %12s %12s %8s %12s\n" median "$(median < "$work/eng.txt")" "$(median < "$work/trx.txt")" \
            "$(median < "$work/fast.txt")" "$(median < "$work/ratios.txt")" "$(median < "$work/speedups.txt")"
    else
        printf "%-5s %12s %12s %12s %12s %9s MB %8s\n" median "$(median < "$work/eng.txt")" "" "$(median < "$work/trx.txt")" "" \
            "$(median < "$work/rss.txt")" "$(median < "$work/ratios.txt")"
    fi
    if [ -n "$parallel" ]; then demo_parallel "$conn"; fi
    if [ "$mode" = tcp ]; then scripts/fbserver.sh stop "$server_dir" >/dev/null; fi
done
