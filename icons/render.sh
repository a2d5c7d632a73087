#!/bin/sh
# Renders the PNGs drawn from the SVG sources: the page header logo and the
# application icon in the hicolor sizes. The results are committed, so a
# build needs none of this. Needs rsvg-convert (Debian: librsvg2-bin).
set -eu
here=$(dirname "$0")
# The header shows the logo 170 CSS px high: drawn at twice that for 2x screens.
rsvg-convert --height 340 --keep-aspect-ratio \
  "$here/sorvik-logo.svg" --output "$here/../ui/assets/logo.png"
for size in 32 48 64 128 256; do
  mkdir -p "$here/hicolor/${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" \
    "$here/com.sorvik.desktop.svg" --output "$here/hicolor/${size}x${size}/apps/com.sorvik.desktop.png"
done
