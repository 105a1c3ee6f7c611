#!/usr/bin/env bash
# Array insert into Firebird: the driver's array execution against a prepared
# single-row INSERT, 200000 rows, embedded and over TCP to a private server
# that this script starts and stops; then the block read of the same table.
#
#   bench/fbinsert/run.sh [benchmark options]   (see FbInsertBench.cpp)
#
# Builds nothing: run scripts/build.sh (or ninja -C build) first.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${TROVIX_BUILD_DIR:-build}
bench="$BUILD_DIR/bin/trovix_fbinsert_bench"
[ -x "$bench" ] || { echo "$bench is missing; build first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/trovix-fbbench-XXXXXX")
server_dir="$work/server"
cleanup() {
    scripts/fbserver.sh stop "$server_dir" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== embedded"
"$bench" --database "$work/embedded.fdb" "$@"

echo "== TCP (private server on 127.0.0.1)"
scripts/fbserver.sh start "$server_dir"
# shellcheck disable=SC1091
. "$server_dir/server.env"
TROVIX_FB_PASSWORD="$TROVIX_FB_PASSWORD" "$bench" --database "$work/tcp.fdb" \
    --server "$TROVIX_FB_HOST" --port "$TROVIX_FB_PORT" "$@"
