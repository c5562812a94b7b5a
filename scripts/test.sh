#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   scripts/test.sh              the native build (build/) and the Windows
#                                build (build-windows/), the latter run
#                                under Wine
#   scripts/test.sh --sanitize   the native tests under AddressSanitizer and
#                                UndefinedBehaviorSanitizer (build-sanitize/);
#                                the Wine tests are reported as skipped
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"

build="$root/build"
cmake_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ "${1:-}" == --sanitize ]]; then
  build="$root/build-sanitize"
  cmake_options+=(-DDBUPGRADE_SANITIZE=ON -DDBUPGRADE_WINDOWS_BIN_DIR=)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  "$root/scripts/build-windows.sh"
  cmake_options+=(-DDBUPGRADE_WINDOWS_BIN_DIR="$root/build-windows/bin")
fi

cmake -S "$root" -B "$build" -G Ninja "${cmake_options[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
