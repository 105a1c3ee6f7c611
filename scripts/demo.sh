#!/usr/bin/env bash
# Fresh machine to the main job: installs what is needed, builds, creates the
# embedded demo databases and runs trovix on them (headless).
#
#   scripts/demo.sh [FOLDER]     (default: ./demo)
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
DEMO_DIR=${1:-demo}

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

# ---------------------------------------------------------------------------
# THE TRANSFER GOES HERE. When the transfer command is in place, replace the
# echo below with:
#   "$CLI" transfer --source demo_source --target demo_target --all
# ---------------------------------------------------------------------------
echo
echo "The demo databases are ready; the transfer command of trovix-cli is not built yet."
