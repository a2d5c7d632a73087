#!/usr/bin/env bash
# Installs what is missing, builds and starts Sorvik. Pass --demo to use the
# built-in simulated stick instead of hardware.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DSORVIK_TESTS=OFF -DSORVIK_BENCH=OFF -DSORVIK_FUZZ=OFF
exec build/pc_app "$@"
