#!/usr/bin/env bash
# Installs every Debian package that building, testing and running trovix
# needs. Idempotent; runs apt-get through sudo when not root.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  zlib1g-dev libjpeg62-turbo-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  unixodbc-dev tdsodbc odbc-postgresql libsqliteodbc postgresql mariadb-server odbc-mariadb python3
  qt6-base-dev qt6-translations-l10n fonts-dejavu-core xvfb xauth imagemagick
  dpkg-dev desktop-file-utils appstream librsvg2-bin
  time util-linux
)
SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # The server packages must not start a system-wide server of their own: the
  # tests and benchmarks start and stop their own instances.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
