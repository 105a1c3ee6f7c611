#!/usr/bin/env bash
# Configures and builds trovix into ./build (or $TROVIX_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TROVIX_BUILD_DIR:-build}
# A compiler cache where the machine has one: several checkouts of the tree
# (CCACHE_BASEDIR above them) then share what each has compiled.
LAUNCHER=()
if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j "${TROVIX_JOBS:-2}"
