#!/usr/bin/env bash
# Builds and runs the benchmarks (against the simulated stick).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DSORVIK_TESTS=OFF -DSORVIK_FUZZ=OFF
for b in build/bench/bench_*; do [ -x "$b" ] && "$b"; done
