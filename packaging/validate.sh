#!/usr/bin/env bash
# Validates the desktop entry and the AppStream metainfo with the desktop's
# own tools (desktop-file-utils, appstream). Exits 77 (skipped) when
# neither tool is installed.
#   validate.sh DESKTOP_FILE METAINFO_FILE
set -euo pipefail
desktop=$1
metainfo=$2
ran=0
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || { echo "$out"; echo "desktop-file-validate rejects $desktop"; exit 1; }
  # Errors fail above; warnings are printed with a zero status and count too.
  if grep -q "warning:" <<<"$out"; then echo "$out"; echo "desktop-file-validate warns about $desktop"; exit 1; fi
  ran=1
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" || { echo "appstreamcli rejects $metainfo"; exit 1; }
  ran=1
fi
if [ "$ran" = 0 ]; then
  echo "neither desktop-file-validate nor appstreamcli is installed (scripts/deps.sh installs both)"
  exit 77
fi
echo "desktop entry and metainfo are valid"
