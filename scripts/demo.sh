#!/usr/bin/env bash
# Fresh machine to the main job: installs what is needed, builds, creates the
# embedded demo databases and runs trovix on them (headless).
#
#   TROVIX_DEMO_DIR   folder of the two database files (default ./demo)
#   TROVIX_DEMO_ARGS  extra options of "demo create", e.g. "--cards 500 --events 20000"
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
CLI="${TROVIX_BUILD_DIR:-build}/bin/trovix-cli"
DEMO_DIR="${TROVIX_DEMO_DIR:-demo}"

# Two embedded Firebird databases with the product schema: demo_source with
# demo rows, demo_target empty; stored as the configurations of those names.
# Running it again makes both anew.
# shellcheck disable=SC2086
"$CLI" demo create "$DEMO_DIR" ${TROVIX_DEMO_ARGS:-}

echo
echo "Stored configurations:"
"$CLI" config list

# ---------------------------------------------------------------------------
# THE TRANSFER GOES HERE. When the transfer command is in place, replace the
# echo below with:
#   "$CLI" transfer --source demo_source --target demo_target --all
# ---------------------------------------------------------------------------
echo
echo "The demo databases are ready; the transfer command of trovix-cli is not built yet."
