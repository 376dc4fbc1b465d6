#!/usr/bin/env bash
# Renders the icon set from the one source drawing (icons/source.svg).
# Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../icons"
rsvg-convert -w 512 -h 512 source.svg -o icon.png
rsvg-convert -w 128 -h 128 source.svg -o 128x128.png
rsvg-convert -w 32 -h 32 source.svg -o 32x32.png
convert icon.png -define icon:auto-resize=256,128,64,48,32,16 icon.ico
