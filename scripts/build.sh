#!/usr/bin/env bash
# Configures and builds one build tree. Usage: build.sh DIR [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -G Ninja -DSORVIK_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
