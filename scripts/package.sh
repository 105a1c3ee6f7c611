#!/usr/bin/env bash
# Builds the Debian package of trovix: configures and builds what the
# package holds (trovix, trovix-cli, libvelumbra.so) into ./build (or
# $TROVIX_BUILD_DIR) and makes trovix_<version>_<arch>.deb with cpack.
#
#   scripts/package.sh [OUT]     (default OUT: the build folder)
#
# Install it with: sudo apt install ./build/trovix_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TROVIX_BUILD_DIR:-build}
OUT=${1:-$BUILD_DIR}
case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
command -v dpkg-shlibdeps >/dev/null || { echo "package.sh: dpkg-shlibdeps is missing (apt-get install dpkg-dev)" >&2; exit 1; }
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j "${TROVIX_JOBS:-2}" --target trovix_package_files
cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$OUT"
rm -rf "$OUT/_CPack_Packages"
ls -l "$OUT"/*.deb
