#!/usr/bin/env bash
# Builds and runs the benchmarks: the stick link against the simulated stick,
# then the window's start-up time and memory against Chromium in app mode
# (under Xvfb; Chromium is installed for this comparison only), then how
# fast the page draws a full stick's list and how soon a plugged-in stick's
# accounts are shown (both need the test build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh chromium argon2
scripts/build.sh build -DSORVIK_FUZZ=OFF
for b in build/bench/bench_*; do [ -x "$b" ] && "$b"; done
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" /usr/bin/python3 bench/startup/bench_startup.py --app build/pc_app
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" /usr/bin/python3 bench/page/bench_page.py build
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" /usr/bin/python3 bench/page/bench_plugin.py build
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" /usr/bin/python3 bench/page/bench_load.py build
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" /usr/bin/python3 bench/page/bench_typing.py build
