#!/usr/bin/env bash
# Fresh machine to passing tests: installs what is needed, builds, runs ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
cd "${TROVIX_BUILD_DIR:-build}"
ctest --output-on-failure -j "${TROVIX_JOBS:-2}" --timeout 900
