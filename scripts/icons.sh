#!/usr/bin/env bash
# Renders the program's icon (packaging/trovix.svg) into the PNG sizes of
# the hicolor icon theme: packaging/icons/<N>x<N>.png. The PNGs are kept in
# the repository, so a build needs no SVG renderer; run this after changing
# the drawing. Needs rsvg-convert (librsvg2-bin; scripts/deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "icons.sh: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
mkdir -p packaging/icons
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" packaging/trovix.svg -o "packaging/icons/${size}x${size}.png"
done
ls -l packaging/icons
