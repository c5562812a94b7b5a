#!/usr/bin/env bash
# Checks a Windows build: the right machine type, CreateOrvexDB the DLL's
# only export, and nothing imported but Windows' own DLLs (the C and C++
# runtimes are linked in).
#   scripts/check-windows-binaries.sh x86_64|i686 BIN_FOLDER
set -euo pipefail
arch=$1
bin=$2
objdump=$arch-w64-mingw32-objdump
case "$arch" in
  x86_64) machine='file format pei-x86-64' ;;
  i686) machine='file format pei-i386' ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
allowed='^(KERNEL32|msvcrt)\.dll$'
status=0
for file in dbupgrade.exe orvexdb.dll dbupgrade-check.exe; do
  header=$("$objdump" -p "$bin/$file")
  if ! grep -q "$machine" <<<"$header"; then
    echo "$bin/$file: not a $arch binary" >&2
    status=1
  fi
  while read -r dll; do
    if ! grep -Eqi "$allowed" <<<"$dll"; then
      echo "$bin/$file imports $dll" >&2
      status=1
    fi
  done < <(sed -n 's/^\s*DLL Name: //p' <<<"$header")
done
exports=$("$objdump" -p "$bin/orvexdb.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
if [[ "$exports" != CreateOrvexDB ]]; then
  echo "$bin/orvexdb.dll exports: $exports (expected only CreateOrvexDB)" >&2
  status=1
fi
exit "$status"
