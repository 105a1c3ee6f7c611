#!/usr/bin/env bash
# Long-run benchmark: 20 tables copied by one `trovix-cli transfer` process
# from an embedded Firebird database into another, one table of 2,000,000
# rows (its target with a secondary index and a trigger), one of 200 rows
# each holding a 10 MB blob, and 18 tables of 1000 rows. Prints the seconds
# and the peak resident memory of the whole process (GNU time's maximum
# RSS), and whether the peak stays within the read-ahead's bytes (64 MB by
# default, --read-ahead-mb) plus 100 MB; exits 1 when it does not or when a
# table was not copied whole.
#
#   bench/longrun/run.sh [--rows N] [--blob-rows M] [--blob-mb B] [--keep DIR] [-- extra trovix-cli options]
#
# --keep DIR prepares the databases in DIR once and reuses them on later
# runs (the setup of 2 GB of blobs takes minutes). Builds nothing: run
# scripts/build.sh (or ninja -C build) first.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${TROVIX_BUILD_DIR:-build}
bin="$BUILD_DIR/bin"
for b in trovix-cli trovix_longrun_bench_setup; do
    [ -x "$bin/$b" ] || { echo "$bin/$b is missing; build first (scripts/build.sh)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 1; }

rows=2000000
blob_rows=200
blob_mb=10
keep=""
read_ahead_mb=64
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --rows) rows=$2; shift 2 ;;
        --blob-rows) blob_rows=$2; shift 2 ;;
        --blob-mb) blob_mb=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        --) shift; extra=("$@"); break ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
for ((i = 0; i < ${#extra[@]}; i++)); do
    [ "${extra[$i]}" = --read-ahead-mb ] && read_ahead_mb=${extra[$((i + 1))]}
done

cli=$(cd "$bin" && pwd)/trovix-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/trovix-longrun-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TROVIX_REGISTRY="$work/registry.reg"
export TROVIX_HOME="$work/home"
mkdir -p "$work/home" "$work/run"

pristine="$work/pristine"
[ -n "$keep" ] && pristine="$keep"
if [ ! -f "$pristine/source.fdb" ] || [ ! -f "$pristine/target.fdb" ]; then
    mkdir -p "$pristine"
    echo "Preparing $rows rows, $blob_rows blobs of $blob_mb MB and 18 small tables ..."
    "$bin/trovix_longrun_bench_setup" --dir "$pristine" --rows "$rows" --blob-rows "$blob_rows" --blob-mb "$blob_mb"
fi
cp "$pristine/source.fdb" "$work/run/source.fdb"
cp "$pristine/target.fdb" "$work/run/target.fdb"
sync

for side in source target; do
    "$cli" config set "longrun_$side" DB_TYPE=2 DriverID=IB User_Name=SYSDBA CharacterSet=WIN1251 SQLDialect=3 \
        "Database=$work/run/$side.fdb" >/dev/null
done

echo "Copying 20 tables ..."
status=0
/usr/bin/time -v -o "$work/time.txt" "$cli" transfer --source longrun_source --target longrun_target --all \
    "${extra[@]}" >"$work/out.txt" 2>&1 || status=$?
# "Elapsed (wall clock) time (h:mm:ss or m:ss): 4:57.31" in seconds.
seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time.txt")
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
peak_mb=$((peak_kb / 1024))
bound_mb=$((read_ahead_mb + 100))

ok=1
if [ "$status" -ne 0 ]; then echo "trovix-cli ended with status $status:" >&2; tail -30 "$work/out.txt" >&2; ok=0; fi
for copied in "Перенесено $rows записей." "Перенесено $blob_rows записей."; do
    grep -q "$copied" "$work/out.txt" || { echo "missing in the output: $copied" >&2; ok=0; }
done
printf "%-28s %s s\n" "time" "$seconds"
printf "%-28s %s MB\n" "peak RSS" "$peak_mb"
printf "%-28s %s MB (read-ahead %s MB + 100 MB)\n" "bound" "$bound_mb" "$read_ahead_mb"
if [ "$peak_mb" -le "$bound_mb" ]; then echo "peak within the bound"; else echo "peak ABOVE the bound"; ok=0; fi
[ "$ok" -eq 1 ]
