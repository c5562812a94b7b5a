#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
#   scripts/install-deps.sh            native build and tests
#   scripts/install-deps.sh windows    also the MinGW-w64 cross build and Wine,
#                                      and qemu-user where the kernel cannot
#                                      execute Wine's 32-bit loader
#   scripts/install-deps.sh benchmark  also what scripts/benchmark.sh runs
# Uses apt-get as root (through sudo when run as another user).
set -euo pipefail

# The check writes its --json reports with nlohmann's JSON library (header
# only, for the Windows builds too; the tests read the reports back with
# it), and strace watches the repair put its backup on the disk (tests).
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

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}" >&2
  # 32-bit Wine comes from Debian's i386 packages.
  if [[ " ${missing[*]} " == *":i386 "* ]] &&
      ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
  fi
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Wine's 32-bit loader is an i386 program.  Where the kernel cannot execute
# it, the Wine tests hand it to qemu-user (scripts/with-i386-emulation.sh);
# Debian 12's own qemu-user (7.2) cannot run it, bookworm-backports' (10)
# can.  A machine that executes i386 code itself gets nothing more.
if [[ ${1:-} == windows ]] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  qemu=$(dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null || true)
  if [[ -z $qemu ]] || dpkg --compare-versions "$qemu" lt 1:10; then
    if ! grep -rqs bookworm-backports /etc/apt/sources.list \
        /etc/apt/sources.list.d/; then
      echo "Adding Debian's bookworm-backports suite for qemu-user-static" >&2
      printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' \
        'Suites: bookworm-backports' 'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
        "${as_root[@]}" tee /etc/apt/sources.list.d/bookworm-backports.sources \
          >/dev/null
    fi
    echo "Installing: qemu-user-static from bookworm-backports" >&2
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" apt-get install -y -q --no-install-recommends \
      -t bookworm-backports qemu-user-static
  fi
fi
