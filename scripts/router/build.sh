#!/bin/sh
# Builds vetrel for a router: a static program for the router's processor.
#   scripts/router/build.sh mips|arm [musl|glibc]
#     musl   (default) the shipped build, in build-mips/ or build-arm/:
#            musl's C library, SQLite compiled from Debian's source with the
#            options of scripts/router/sqlite-options, -Os, link-time
#            optimisation, no exceptions;
#            fails when the stripped program is over 1,000,000 bytes
#     glibc  the same program on the cross compiler's C library and Debian's
#            SQLite for the architecture, in build-mips-glibc/ or
#            build-arm-glibc/ (the benchmarks compare the two)
# Each build folder holds vetrel, vetrel-stripped and vetrel-testclock (the
# program whose clock the end-to-end suite sets through VETREL_TEST_NOW).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
case "${1:-}" in
  mips) arch=mipsel triple=mipsel-linux-gnu ;;
  arm) arch=armel triple=arm-linux-gnueabi ;;
  *) echo "usage: $0 mips|arm [musl|glibc]" >&2; exit 2 ;;
esac
libc=${2:-musl}
# The size limit of the shipped (musl) build is a goal of bench/goals.tsv.
limit=$(awk -F'\t' -v goal="router_size_$1" '$1 == goal { print $6 }' bench/goals.tsv)
case "$limit" in
  ''|*[!0-9]*) echo "$0: no size goal router_size_$1 in bench/goals.tsv" >&2; exit 2 ;;
esac
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ "$libc" = musl ]; then build=build-$1; else build=build-$1-$libc; fi

scripts/router/sysroot.sh "$arch" "$libc" "$build/sysroot"
set -- -DCMAKE_TOOLCHAIN_FILE="$root/scripts/router/toolchain.cmake" \
  -DVETREL_ROUTER_ARCH="$arch" -DVETREL_ROUTER_LIBC="$libc" \
  -DVETREL_ROUTER_SYSROOT="$root/$build/sysroot" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DVETREL_WERROR=ON -DVETREL_TESTS=OFF -DVETREL_STATIC=ON -DVETREL_TESTCLOCK_TWIN=ON
if [ "$libc" = musl ]; then
  scripts/router/sqlite.sh build-sqlite
  # Link-time optimisation across the program and SQLite: about 5 % smaller
  # on MIPS (code nothing reaches, inlined and merged across units).
  set -- "$@" -DVETREL_SQLITE_SOURCE="$root/build-sqlite" -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
fi
# The toolchain's flags are read only when a build folder is configured the
# first time: a changed toolchain file configures the folder afresh.
stamp=$(md5sum <"$root/scripts/router/toolchain.cmake" | cut -d' ' -f1)
if [ "$(cat "$build/.toolchain-stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" "$@" >"$build.cmake.log" 2>&1 || { cat "$build.cmake.log" >&2; exit 1; }
rm -f "$build.cmake.log"
echo "$stamp" >"$build/.toolchain-stamp"
cmake --build "$build" -j "$jobs"
"$triple-strip" -o "$build/vetrel-stripped" "$build/vetrel"
size=$(stat -c %s "$build/vetrel-stripped")
echo "router build ($arch, $libc, static): $build/vetrel-stripped is $size bytes stripped"
if [ "$libc" = musl ] && [ "$size" -gt "$limit" ]; then
  echo "FAIL: the router build is over $limit bytes stripped" >&2
  exit 1
fi
