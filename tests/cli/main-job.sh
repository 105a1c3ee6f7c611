#!/usr/bin/env bash
# The README's main command in headless mode, from a clean folder, twice:
# scripts/run-demo.sh creates the embedded demo pair and copies every table
# with trovix-cli; the second run must work on what the first one left.
#   main-job.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/trovix-mainjob-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TROVIX_REGISTRY="$work/registry.reg"
export TROVIX_HOME="$work/home"
export TROVIX_BUILD_DIR="$build"
export TROVIX_DEMO_ARGS="--cards 300 --clients 200 --events 5000"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$TROVIX_HOME"
cd "$work"
for run in 1 2; do
  "$src/scripts/run-demo.sh" --headless "$work/demo" > "$work/out$run.txt" 2>&1 || {
    echo "run $run of the main job failed:"; tail -40 "$work/out$run.txt"; exit 1; }
  grep -q "Перенос данных из таблицы EVENTTAB прошел успешно." "$work/out$run.txt" || {
    echo "run $run did not copy EVENTTAB:"; tail -40 "$work/out$run.txt"; exit 1; }
  grep -q "Перенесено 5000 записей." "$work/out$run.txt" || {
    echo "run $run did not report the 5000 events:"; tail -40 "$work/out$run.txt"; exit 1; }
done
[ "$("$build/bin/trovix-cli" config list | grep -c '^demo_')" = 2 ] || {
  echo "the demo configurations piled up:"; "$build/bin/trovix-cli" config list; exit 1; }
echo "main job ran twice"
