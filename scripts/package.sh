#!/usr/bin/env bash
# Builds the Debian package pc-app_VERSION_amd64.deb from a release tree.
# Usage: package.sh [DIR [cmake options...]]   (DIR defaults to build-package);
# prints the package's path on stdout.
# The package lands in DIR; install it with `sudo apt install ./DIR/pc-app_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=${1:-build-package}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSORVIK_TESTS=OFF -DSORVIK_BENCH=OFF -DSORVIK_FUZZ=OFF "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" >&2
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/pc-app_*.deb
