#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz and runs
# each for a bounded time on its corpus in tests/fuzz/<name>.
#   scripts/fuzz.sh [seconds] [names...]
# seconds: run time per target (default 600); names: the targets (default
# all). New corpus inputs go to build-fuzz/corpus/<name>, so the stored
# corpus stays small; a crash, hang or out-of-memory input is written to
# build-fuzz/findings/<name>/ — copy it to tests/fuzz/<name>/regressions/
# once fixed, and ctest replays it in every build.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
[[ $# -gt 0 ]] && shift
build=${TROVIX_FUZZ_BUILD:-$root/build-fuzz}
jobs=${TROVIX_FUZZ_JOBS:-2}

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is needed (apt-get install clang)" >&2
    exit 1
fi

if [[ ! -f $build/build.ninja ]]; then
    # Light optimisation and line tables only: the instrumented build of
    # every layer stays quick, and the sanitizers still name file and line.
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
        -DTROVIX_FUZZ=ON -DTROVIX_SANITIZE=address,undefined -DTROVIX_BUILD_TESTS=OFF \
        -DTROVIX_BUILD_BENCH=OFF -DTROVIX_WITH_GUI=OFF \
        $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

if [[ $# -eq 0 ]]; then
    mapfile -t names < <(sed -n 's/^ *trovix_add_fuzzer(\([a-z_0-9]*\) .*/\1/p' "$root/fuzz/CMakeLists.txt")
else
    names=("$@")
fi

# One target after another, so that those of the lower layers are ready first.
for name in "${names[@]}"; do
    nice -n 5 cmake --build "$build" -j"$jobs" --target "${name}_fuzzer"
done

status=0
summary=()
for name in "${names[@]}"; do
    seeds=$root/tests/fuzz/$name
    corpus=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$corpus" "$findings"
    log=$build/fuzz-$name.log
    echo "== $name: $seconds s"
    # A limit on memory and on time per input turns an unbounded allocation
    # or a hang into a finding instead of a stuck run.
    if ! nice -n 5 "$build/bin/${name}_fuzzer" "$corpus" "$seeds" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$log" 2>&1; then
        status=1
        echo "   finding in $findings (log: $log)"
    fi
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    summary+=("$name: executions ${execs:-?}; last status: ${last:-none}")
done

echo
printf '%s\n' "${summary[@]}"
exit $status
