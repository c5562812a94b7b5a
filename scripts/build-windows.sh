#!/usr/bin/env bash
# Cross-builds dbupgrade.exe, orvexdb.dll and dbupgrade-check.exe for 64-bit
# and 32-bit Windows into build-windows-x86_64/bin and build-windows-i686/bin,
# checks what the binaries import and export, and packs the release archives
# build-windows-x86_64/dbupgrade-<version>-win64.zip and
# build-windows-i686/dbupgrade-<version>-win32.zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh" windows
"$root/scripts/fetch-sqlite-amalgamation.sh"
"$root/scripts/fetch-sqlite-recover.sh"
for arch in x86_64 i686; do
  build="$root/build-windows-$arch"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build"
  "$root/scripts/check-windows-binaries.sh" "$arch" "$build/bin"
  cmake --build "$build" --target release_archive
done
