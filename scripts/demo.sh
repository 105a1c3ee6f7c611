#!/usr/bin/env bash
# Fresh machine to the main job: installs what is needed, builds, creates the
# embedded demo databases and runs trovix on them: in its window when a
# display is available (DISPLAY or WAYLAND_DISPLAY set), with both demo
# databases opened, else (or with --headless) through trovix-cli.
#
#   scripts/demo.sh [--headless] [FOLDER]     (default: ./demo)
#
# Creates FOLDER/demo_source.fdb (product schema and demo rows) and
# FOLDER/demo_target.fdb (product schema, no rows), embedded Firebird
# databases in SQL dialect 1 with WIN1251, and stores the configurations
# "demo_source" and "demo_target" for them. Running it again makes both
# databases anew and replaces the configurations.
#
# The configurations go into the registry file that trovix uses:
# $TROVIX_REGISTRY when set (a private file for the demo), else the user's
# own. TROVIX_DEMO_ARGS passes options to "demo create", for example
# "--cards 500 --events 20000".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh

CLI="$PWD/${TROVIX_BUILD_DIR:-build}/bin/trovix-cli"
HEADLESS=
DEMO_DIR=
for arg in "$@"; do
  case "$arg" in
    --headless) HEADLESS=1 ;;
    *) DEMO_DIR=$arg ;;
  esac
done
DEMO_DIR=${DEMO_DIR:-demo}

if [ -n "${TROVIX_REGISTRY:-}" ]; then
  echo "Configurations are stored in $TROVIX_REGISTRY"
else
  echo "Configurations are stored in your own registry file (${XDG_CONFIG_HOME:-~/.config}/kvr/registry.reg)"
fi

echo "$ trovix-cli demo create $DEMO_DIR ${TROVIX_DEMO_ARGS:-}"
# shellcheck disable=SC2086
"$CLI" demo create "$DEMO_DIR" ${TROVIX_DEMO_ARGS:-}

echo
echo "$ trovix-cli config list"
"$CLI" config list
echo
echo "$ trovix-cli config test demo_target"
"$CLI" config test demo_target

GUI="$(dirname "$CLI")/trovix"
if [ -z "$HEADLESS" ] && [ -x "$GUI" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo
  echo "$ trovix --source demo_source --target demo_target"
  # The window keeps its settings file (trovix.ini) in the folder it starts in.
  cd "$DEMO_DIR"
  exec "$GUI" --source demo_source --target demo_target
fi

echo
echo "$ trovix-cli transfer --source demo_source --target demo_target --all"
"$CLI" transfer --source demo_source --target demo_target --all
