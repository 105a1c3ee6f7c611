#!/usr/bin/env bash
# Fresh machine to passing tests: installs what is needed, builds, runs ctest,
# then runs the suites listed below a second time under AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitize.sh, its own build folder
# build-asan), where a finding fails the run. TROVIX_SKIP_SANITIZE=1 leaves the second run out.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
scripts/deps.sh
scripts/build.sh
(cd "${TROVIX_BUILD_DIR:-build}" && ctest --output-on-failure -j "${TROVIX_JOBS:-2}" --timeout 900)

if [ "${TROVIX_SKIP_SANITIZE:-0}" != 1 ]; then
  # The suites of the layers below the windows and the command line, and the
  # targets they need; only these are built with the sanitizers here.
  # scripts/sanitize.sh with no arguments builds everything and runs every
  # suite (velumbra, dbmanager, cli and app included).
  cd "$ROOT"
  TROVIX_SANITIZE_TARGETS="trovix_platform_tests trovix_db_tests trovix_db_fbserver_tests trovix_db_odbc_tests
    trovix_db_tds_tests trovix_db_oracle_tests trovix_db_oracle_server_tests trovix_common_tests
    trovix_schema_tests trovix_transfer_tests trovix_transfer_alloc_tests trovix_transfer_tds_tests" \
    scripts/sanitize.sh -L '^(platform|db|common|schema|transfer)$'
fi
