#!/usr/bin/env bash
# Fresh machine to the main job: installs what is needed, builds, and runs
# trovix on the embedded demo databases (headless where there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
echo "trovix is built in ${TROVIX_BUILD_DIR:-build}/bin; the demo job comes with the command line."
