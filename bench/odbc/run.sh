#!/usr/bin/env bash
# ODBC driver benchmark: rows/s of array execution against one row per
# execute on PostgreSQL (psqlODBC, server-side prepare) and MariaDB
# (Connector/ODBC), and the whole-transfer benchmark's table of 200000 rows
# (bench/transfer) copied from an embedded Firebird database into
# PostgreSQL through the driver, against psql's \copy of the same rows from
# a file (PostgreSQL's own COPY, timed as a whole process). Starts its own
# private servers (scripts/pgserver.sh, scripts/mariadbserver.sh) and stops
# them after.
#
#   bench/odbc/run.sh [--rows N] [--copy-rows N] [--pg-advanced KEYS]
#
# KEYS replace the psqlODBC connection string keys of the runs (to compare
# the driver's options, e.g. "UseServerSidePrepare=0;ByteaAsLongVarBinary=1").
#
# Builds nothing: build trovix_odbc_bench and trovix_transfer_bench_setup first.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${TROVIX_BUILD_DIR:-build}
bin="$BUILD_DIR/bin"
for b in trovix_odbc_bench trovix_transfer_bench_setup; do
    [ -x "$bin/$b" ] || { echo "$bin/$b is missing; build it first" >&2; exit 1; }
done
rows=50000
copy_rows=200000
advanced=()
while [ $# -gt 0 ]; do
    case "$1" in
        --rows) rows=$2; shift 2 ;;
        --copy-rows) copy_rows=$2; shift 2 ;;
        --pg-advanced) advanced=(--pg-advanced "$2"); shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/trovix-odbc-bench-XXXXXX")
cleanup() {
    scripts/pgserver.sh stop "$work/pg" >/dev/null 2>&1 || true
    scripts/mariadbserver.sh stop "$work/my" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
scripts/pgserver.sh start "$work/pg"
scripts/mariadbserver.sh start "$work/my"
echo "Preparing $copy_rows Firebird rows ..."
mkdir -p "$work/fdb"
"$bin/trovix_transfer_bench_setup" --dir "$work/fdb" --rows "$copy_rows" >/dev/null
"$bin/trovix_odbc_bench" --pg "$work/pg/server.env" --mariadb "$work/my/server.env" --rows "$rows" \
    --fdb "$work/fdb/source.fdb" --copy-file "$work/bench.copy" "${advanced[@]}"

# shellcheck disable=SC1091
. "$work/pg/server.env"
chmod 644 "$work/bench.copy"
start=$(date +%s.%N)
PGPASSWORD="$TROVIX_PG_PASSWORD" /usr/lib/postgresql/15/bin/psql -q -h "$TROVIX_PG_HOST" -p "$TROVIX_PG_PORT" \
    -U "$TROVIX_PG_USER" -d postgres -c "\\copy BENCH FROM '$work/bench.copy'" >/dev/null
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v n="$copy_rows" \
    'BEGIN { printf "PostgreSQL COPY of the same rows from a file (psql \\copy): %d rows in %.2f s = %.0f rows/s\n", n, e - s, n / (e - s) }'
