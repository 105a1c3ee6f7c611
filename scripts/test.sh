#!/usr/bin/env bash
# Fresh machine to passing tests: installs what is needed, builds, runs ctest,
# then builds everything a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitize.sh, its own build folder
# build-asan) and runs the suites again under them, where a finding fails
# the run. TROVIX_SKIP_SANITIZE=1 leaves the second run out.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
scripts/deps.sh
scripts/build.sh
(cd "${TROVIX_BUILD_DIR:-build}" && ctest --output-on-failure -j "${TROVIX_JOBS:-2}" --timeout 900)

if [ "${TROVIX_SKIP_SANITIZE:-0}" != 1 ]; then
  # Every suite, the windows (offscreen, as above) and the tests that run the
  # built programs included; the fuzz corpora and the package build run in
  # the normal pass only, and tests labelled sanitizer-unfit are left out
  # (scripts/sanitize.sh).
  cd "$ROOT"
  scripts/sanitize.sh -L '^(platform|db|common|schema|transfer|velumbra|dbmanager|cli|app)$'
fi
