#!/usr/bin/env bash
# Runs a command where 32-bit x86 Linux programs, such as Wine's 32-bit
# loader, can be executed: the Windows tests of the 32-bit build run under
# it.  Where the kernel executes them itself, the command runs as it is.
# Where it cannot, and qemu-user can, i386 programs are handed to qemu-i386
# through binfmt_misc registered in a private user and mount namespace of
# the command's own, which changes nothing else on the machine.  The
# command learns what was done from DBUPGRADE_I386_EXECUTION ("native",
# "emulated ...", or "unavailable: <why>"), so that a test that must skip
# can say which ways were tried and why they failed.
set -u
# An i386 program that the 32-bit tests need anyway, and the emulator; the
# tests of this script point them elsewhere.
probe=${DBUPGRADE_I386_PROBE:-/usr/lib/wine/wine}
qemu=${DBUPGRADE_QEMU_I386:-/usr/bin/qemu-i386}
# Debian 12's own qemu-user 7.2 loops in Wine's address-space reservation;
# the one from bookworm-backports (10) runs Wine.
oldest_qemu=10

if [[ -x $probe ]] && "$probe" --version >/dev/null 2>&1; then
  export DBUPGRADE_I386_EXECUTION=native
  exec "$@"
fi

why=""
if [[ ! -x $probe ]]; then
  why="32-bit Wine ($probe) is not installed"
elif [[ ! -x $qemu ]]; then
  why="the kernel refuses i386 programs and qemu-i386 is not installed (scripts/install-deps.sh windows installs qemu-user-static from bookworm-backports)"
else
  version=$("$qemu" --version | head -n 1 | sed -n 's/.*version \([0-9][0-9.]*\).*/\1/p')
  version=${version:-0}
  if (( ${version%%.*} < oldest_qemu )); then
    why="the kernel refuses i386 programs and qemu-i386 $version cannot run Wine's 32-bit loader ($oldest_qemu or later can: scripts/install-deps.sh windows installs it from bookworm-backports)"
  elif ! unshare --user --map-root-user --mount true 2>/dev/null; then
    why="the kernel refuses i386 programs and no private user namespace can be made here to register qemu-i386 $version in"
  fi
fi
if [[ -n $why ]]; then
  export DBUPGRADE_I386_EXECUTION="unavailable: $why"
  exec "$@"
fi

# The magic and mask of a 32-bit x86 ELF executable; F: qemu-i386 is opened
# now, so that it is found from any mount namespace.
register=":dbupgrade-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu:F"
export DBUPGRADE_I386_EXECUTION="emulated by qemu-i386 $version, registered in a private namespace"
exec unshare --user --map-root-user --mount -- bash -c '
  if ! failure=$({ mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
                   printf "%b" "$0" >/proc/sys/fs/binfmt_misc/register; } 2>&1); then
    export DBUPGRADE_I386_EXECUTION="unavailable: qemu-i386 could not be registered in a private namespace: $failure"
  fi
  exec "$@"' "$register" "$@"
