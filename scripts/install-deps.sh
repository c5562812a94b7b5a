#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
#   scripts/install-deps.sh            native build and tests
#   scripts/install-deps.sh windows    also the MinGW-w64 cross build and Wine
#   scripts/install-deps.sh benchmark  also what scripts/benchmark.sh runs
# Uses apt-get as root (through sudo when run as another user).
set -euo pipefail

# strace watches the repair put its backup on the disk, and the JSON
# library reads the check's reports back (tests).
packages=(cmake ninja-build g++ libgtest-dev strace nlohmann-json3-dev)
# npm fetches the SQLite amalgamation; a machine may have its own Node.js.
command -v npm >/dev/null || packages+=(npm)
case "${1:-}" in
  windows)
    packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix clang lld
               wine64 wine32:i386)
    ;;
  benchmark) packages+=(python3 sqlite3 time) ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}" >&2
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine comes from Debian's i386 packages.
if [[ " ${missing[*]} " == *":i386 "* ]] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
