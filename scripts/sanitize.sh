#!/usr/bin/env bash
# Builds trovix with sanitizers into a build folder of its own and runs the
# tests under them.
#   scripts/sanitize.sh          AddressSanitizer + UndefinedBehaviorSanitizer,
#                                the whole ctest suite (build-asan)
#   scripts/sanitize.sh --tsan   ThreadSanitizer, the tests that run threads:
#                                transfer, logger and windows (build-tsan)
# A finding stops the test that made it and fails the run. Leaks inside the
# Firebird client (and the ICU and iconv data its engine keeps) and the
# MariaDB ODBC driver are suppressed by scripts/sanitizers/lsan.supp, each entry with its reason;
# our own leaks are reported.
# TROVIX_JOBS sets the build and ctest parallelism (default 2).
# Tests labelled sanitizer-unfit (tests/CMakeLists.txt says which and why)
# are left out.
# TROVIX_SANITIZE_TARGETS (space-separated) builds only those targets instead
# of everything; further arguments go to ctest (e.g. -L '^db$').
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MODE=asan
if [ "${1:-}" = "--tsan" ]; then MODE=tsan; shift; fi
JOBS=${TROVIX_JOBS:-2}

# Every process of the run reports into files of its own under
# <build>/sanitizer-reports (log_path; the file name carries the program's
# name and process id), because the tests start trovix-cli, trovix and the
# scripts that start them, and a test that expects its child to fail would
# take a child's finding for the failure it waited for. The children inherit
# the options through the environment. After ctest every report is shown and
# any report fails the run, whatever ctest said.
ReportsInit() {
  REPORTS="$(cd "$BUILD_DIR" && pwd)/sanitizer-reports"
  rm -rf "$REPORTS"
  mkdir -p "$REPORTS"
  REPORT_OPTIONS="log_path=$REPORTS/report:log_exe_name=1"
}
ReportsCheck() {
  local status=$1 reports
  reports=$(find "$REPORTS" -type f -size +0 | sort)
  if [ -n "$reports" ]; then
    while IFS= read -r f; do
      echo "==== sanitizer report $(basename "$f")"
      cat "$f"
    done <<<"$reports"
    echo "sanitizer findings: $(wc -l <<<"$reports") report(s) in $REPORTS" >&2
    [ "$status" != 0 ] || status=1
  fi
  return "$status"
}

LAUNCHER=()
if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
# -O1 with line tables only (-g1): the sanitizers' usual level. Their
# reports keep file and line for every frame, and the whole build costs about
# a third less compiler time than -O2 with full debug information, which
# counts twice over in CI (the sanitized build follows the normal one).
SANITIZE_FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

if [ "$MODE" = asan ]; then
  BUILD_DIR=${TROVIX_ASAN_BUILD_DIR:-build-asan}
  cmake -S . -B "$BUILD_DIR" -G Ninja "${SANITIZE_FLAGS[@]}" -DTROVIX_SANITIZE=address,undefined \
    -DTROVIX_BUILD_BENCH=OFF "${LAUNCHER[@]}" >/dev/null
  if [ -n "${TROVIX_SANITIZE_TARGETS:-}" ]; then
    read -r -d "" -a TARGETS <<<"$TROVIX_SANITIZE_TARGETS" || true
    cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}"
  else
    cmake --build "$BUILD_DIR" -j "$JOBS"
  fi
  # intercept_tls_get_addr=0: the Firebird client loads its engine and
  # plugins with dlopen and unloads them again; the thread-local blocks of an
  # unloaded library stay behind as a stale dynamic-TLS entry that
  # LeakSanitizer's exit check then reads (gcc 12: "Tracer caught signal 11",
  # a fatal error after every test of the process had passed). Without the
  # interception LeakSanitizer skips dynamic TLS; the static TLS, stacks,
  # globals and heap are still scanned.
  ReportsInit
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=1:intercept_tls_get_addr=0:$REPORT_OPTIONS"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:$REPORT_OPTIONS"
  export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/lsan.supp:print_suppressions=0"
  cd "$BUILD_DIR"
  # Tests that cannot run under a sanitizer carry the label sanitizer-unfit
  # (each says why where it is declared).
  status=0
  ctest --output-on-failure -j "$JOBS" --timeout 1800 -LE sanitizer-unfit "$@" || status=$?
  ReportsCheck "$status"
else
  BUILD_DIR=${TROVIX_TSAN_BUILD_DIR:-build-tsan}
  TARGETS=(trovix_transfer_tests trovix_transfer_alloc_tests trovix_common_tests)
  cmake -S . -B "$BUILD_DIR" -G Ninja "${SANITIZE_FLAGS[@]}" -DTROVIX_SANITIZE=thread \
    -DTROVIX_BUILD_BENCH=OFF "${LAUNCHER[@]}" >/dev/null
  if grep -q '^TROVIX_WITH_GUI:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then TARGETS+=(trovix_app_tests); fi
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}"
  ReportsInit
  # detect_deadlocks=0: the embedded Firebird engine holds more than 64
  # locks at once while it creates or opens a database, which overflows the
  # lock-order checker's table (gcc 12: "CHECK failed:
  # sanitizer_deadlock_detector.h:63") and ends the test. Data races are
  # still reported. die_after_fork=0: QProcess (the window tests start the
  # programs with it) forks a threaded test process and its child starts a
  # helper thread before it executes the program; the child runs none of our
  # code.
  export TSAN_OPTIONS="halt_on_error=1:detect_deadlocks=0:die_after_fork=0:second_deadlock_stack=1:suppressions=$ROOT/scripts/sanitizers/tsan.supp:$REPORT_OPTIONS"
  cd "$BUILD_DIR"
  # The tests whose code runs on more than one thread: whole transfer runs
  # (the worker, the block reader, the canceller, a stop from another
  # thread), parallel tables (several workers sharing the output, the
  # questions and the switch journal), the logger written from many threads,
  # the connection check on a thread of its own, and the windows that start
  # a run, stop it, take a signal during it or leave a connection check
  # running. Further arguments replace this choice.
  if [ $# = 0 ]; then
    set -- -R '^((FirebirdRunTest|FirebirdGeneratorRunTest|FirebirdReadErrorTest|Changes/SourceChangedTest|RecordingRunTest|MsSqlRecordedRunTest|MsSqlServerRunTest|OracleRunTest|OracleServerTest|AllocationFailureTest|FirebirdParallelTest|SwitchJournalTest|LoggerTest|DataBaseUtilsTest|Threads/RunTest|SignalTest)\.|DBManagerTest\.TheWaitWindow)'
  fi
  status=0
  ctest --output-on-failure -j "$JOBS" --timeout 1800 -L '^(transfer|common|app)$' -LE sanitizer-unfit "$@" || status=$?
  ReportsCheck "$status"
fi
