#!/usr/bin/env bash
# Cross-builds dbupgrade.exe and orvexdb.dll for 64-bit Windows into
# build-windows/bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-windows"

"$root/scripts/install-deps.sh" windows
"$root/scripts/fetch-sqlite-amalgamation.sh"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DDBUPGRADE_BUILD_TESTS=OFF
cmake --build "$build"
