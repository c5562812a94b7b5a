#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   scripts/test.sh              the README's "Building by hand" commands as
#                                they stand (build/), with the bin folders of
#                                the 64-bit and 32-bit Windows builds
#                                (build-windows-x86_64/, build-windows-i686/)
#                                added, so that their tests run under Wine
#   scripts/test.sh --quick      the native build and tests only, for
#                                everyday work; the Wine tests report as
#                                skipped
#   scripts/test.sh --sanitize   the native tests under AddressSanitizer and
#                                UndefinedBehaviorSanitizer (build-sanitize/):
#                                this project's code instrumented, SQLite not;
#                                the Wine tests report as skipped, and the
#                                tests of every stop point and every write
#                                take every tenth one
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=${1:-full}

scripts/install-deps.sh
scripts/fetch-sqlite-amalgamation.sh
scripts/fetch-sqlite-recover.sh

build=build
cmake_options=(-DCMAKE_BUILD_TYPE=Release)
case "$mode" in
  full)
    scripts/build-windows.sh
    cmake_options+=(-DDBUPGRADE_WIN64_BIN_DIR="$root/build-windows-x86_64/bin"
                    -DDBUPGRADE_WIN32_BIN_DIR="$root/build-windows-i686/bin")
    ;;
  --quick)
    cmake_options+=(-DDBUPGRADE_WIN64_BIN_DIR= -DDBUPGRADE_WIN32_BIN_DIR=)
    ;;
  --sanitize)
    build=build-sanitize
    # -O1 with line tables: what a sanitizer's reports need, in half the
    # compile time of -O2 with full debug information.
    cmake_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                   "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                   -DDBUPGRADE_SANITIZE=ON
                   -DDBUPGRADE_WIN64_BIN_DIR= -DDBUPGRADE_WIN32_BIN_DIR=)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export DBUPGRADE_PATHS_STRIDE=10
    ;;
  *)
    echo "usage: scripts/test.sh [--quick | --sanitize]" >&2
    exit 2
    ;;
esac

cmake -S . -B "$build" -G Ninja "${cmake_options[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
