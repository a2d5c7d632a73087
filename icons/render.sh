#!/bin/sh
# Renders the page header logo from its SVG source. The header shows it
# 170 CSS px high, so the PNG is drawn at twice that for 2x screens.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -eu
here=$(dirname "$0")
rsvg-convert --height 340 --keep-aspect-ratio \
  "$here/sorvik-logo.svg" --output "$here/../ui/assets/logo.png"
