#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build,
# the GUI tests under Xvfb, the same tests under AddressSanitizer +
# UndefinedBehaviorSanitizer, the stick and command-thread tests under
# ThreadSanitizer, a short libFuzzer run of each fuzz target, and the
# Debian package built as scripts/package.sh builds it, then checked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== build and test (RelWithDebInfo)"
scripts/build.sh build
cmake --build build --target format-check
ctest --test-dir build -j "$jobs" --timeout 120 -LE gui | tee -a "$log"

echo "== GUI tests (each under its own xvfb-run -a)"
ctest --test-dir build --timeout 120 -L gui | tee -a "$log"

echo "== build and test with AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DSORVIK_SANITIZE=address,undefined -DSORVIK_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --timeout 180 -LE 'gui|package' | tee -a "$log"

echo "== stick and command-thread tests with ThreadSanitizer"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DSORVIK_SANITIZE=thread -DSORVIK_BENCH=OFF -DSORVIK_FUZZ=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j "$jobs" --timeout 180 -L 'stick|threads' | tee -a "$log"

echo "== fuzz smoke run (libFuzzer, clang)"
scripts/fuzz.sh 20

echo "== Debian package (release build)"
deb=$(scripts/package.sh build-package)
tests/package/check_deb.sh "$deb"

# One closing line over the test runs.
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "Summary: %d passed, %d failed\n", total - failed, failed }' "$log"
