#!/usr/bin/env bash
# The shipped window's WM_CLASS is the desktop entry's StartupWMClass, so a
# dock groups the running window under the entry's icon.
# Usage (under an X server): window_class.sh PC_APP DESKTOP_FILE
set -euo pipefail
app=$1
desktop=$2
want=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$want" ] || { echo "FAIL: no StartupWMClass in $desktop" >&2; exit 1; }
home=$(mktemp -d)
"$app" --demo >/dev/null 2>&1 </dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
windows=""
for _ in $(seq 200); do
  # xwininfo prints a window as  0x… "Sorvik": ("RES_NAME" "RES_CLASS")  WxH+X+Y
  windows=$(xwininfo -root -tree |
    sed -n 's/.*"Sorvik": ("\([^"]*\)" "\([^"]*\)")  *\([0-9]*\)x.*/\3 \1 \2/p')
  # Up once the window the user sees is there (at least the minimum width).
  awk '$1 >= 900 { found = 1 } END { exit !found }' <<<"$windows" && break
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: pc_app ended before its window showed" >&2; exit 1; }
  sleep 0.1
done
[ -n "$windows" ] || { echo "FAIL: no window titled Sorvik" >&2; exit 1; }
# Every window GTK made for it, the hidden 10x10 client leader included
# (some window managers group by the leader).
while read -r width name class; do
  [ "$name $class" = "$want $want" ] ||
    { echo "FAIL: a window ${width} wide has WM_CLASS '$name $class', the desktop entry says '$want'" >&2; exit 1; }
done <<<"$windows"
echo "WM_CLASS $want on $(wc -l <<<"$windows") windows"
