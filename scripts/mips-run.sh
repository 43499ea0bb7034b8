#!/bin/sh
# Runs the router build under user-mode emulation, standing in for the host
# binary in the end-to-end suite (VETREL=scripts/mips-run.sh).
# The static router binary cannot take a preloaded library, so a run with the
# clock-freezing library preloaded (the suite's at_time) goes to the
# dynamically linked build of the same sources instead, with the mipsel
# build of that library preloaded inside the emulator.
#   VETREL_MIPS_DIR  build folder of `make mips` (default: build-mips beside this script)
dir=${VETREL_MIPS_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-mips}
qemu=${VETREL_QEMU:-qemu-mipsel-static}
prefix=${VETREL_MIPS_LD_PREFIX:-/usr/mipsel-linux-gnu}
case "${LD_PRELOAD:-}" in
  *faketime*)
    exec "$qemu" -L "$prefix" -0 "$0" \
      -E LD_PRELOAD="$dir/sysroot/usr/lib/mipsel-linux-gnu/faketime/libfaketime.so.1" \
      "$dir/dynamic/vetrel" "$@" ;;
esac
exec "$qemu" -L "$prefix" -0 "$0" "$dir/vetrel" "$@"
