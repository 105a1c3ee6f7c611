#!/usr/bin/env bash
# The main job on already built binaries: creates the embedded demo pair and
# runs trovix on it. scripts/demo.sh installs and builds first, then calls
# this; the test suite calls it directly in a clean folder.
#
#   scripts/run-demo.sh [--headless] [FOLDER]     (default FOLDER: ./demo)
#
# Creates FOLDER/demo_source.fdb (product schema and demo rows) and
# FOLDER/demo_target.fdb (product schema, no rows), embedded Firebird
# databases in SQL dialect 1 with WIN1251, and stores the configurations
# "demo_source" and "demo_target" for them. Running it again makes both
# databases anew and replaces the configurations.
#
# With a display (DISPLAY or WAYLAND_DISPLAY) and without --headless the
# window opens on the two databases; otherwise every table of the source
# that the target has is copied by trovix-cli, which prints its lines and a
# summary.
#
# The configurations go into the registry file that trovix uses:
# $TROVIX_REGISTRY when set (a private file for the demo), else the user's
# own. TROVIX_DEMO_ARGS passes options to "demo create", for example
# "--cards 500 --events 20000".
set -euo pipefail
cd "$(dirname "$0")/.."

headless=0
DEMO_DIR=demo
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    -*) echo "unknown option $arg (see --help)" >&2; exit 2 ;;
    *) DEMO_DIR=$arg ;;
  esac
done

BUILD_DIR=${TROVIX_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
BIN="$BUILD_DIR/bin"
CLI="$BIN/trovix-cli"
[ -x "$CLI" ] || { echo "$CLI is missing: build first (scripts/build.sh)" >&2; exit 1; }

if [ -n "${TROVIX_REGISTRY:-}" ]; then
  echo "Configurations are stored in $TROVIX_REGISTRY"
else
  echo "Configurations are stored in your own registry file (${XDG_CONFIG_HOME:-~/.config}/kvr/registry.reg)"
fi

echo "$ trovix-cli demo create $DEMO_DIR ${TROVIX_DEMO_ARGS:-}"
# shellcheck disable=SC2086
"$CLI" demo create "$DEMO_DIR" ${TROVIX_DEMO_ARGS:-}

if [ "$headless" = 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$BIN/trovix" ]; then
  echo
  echo "$ trovix --source demo_source --target demo_target"
  # The window keeps its settings file (trovix.ini) in the folder it starts
  # in: the demo folder, not the checkout.
  cd "$DEMO_DIR"
  exec "$BIN/trovix" --source demo_source --target demo_target
fi

echo
echo "$ trovix-cli transfer --source demo_source --target demo_target --all"
exec "$CLI" transfer --source demo_source --target demo_target --all
