#!/usr/bin/env bash
# Fresh machine to the main job: installs what is needed, builds, creates the
# embedded demo databases and runs trovix on them: the window where there is
# a display, else the headless transfer (see scripts/run-demo.sh).
#
#   scripts/demo.sh [--headless] [FOLDER]     (default FOLDER: ./demo)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec scripts/run-demo.sh "$@"
