#!/bin/sh
# The unit tests and the end-to-end suite on the host, against the SQLite of
# the router builds: compiled from Debian's source with the options of
# scripts/router/sqlite-options. Shows that nothing vetrel runs needs what
# those options leave out, with the full unit suite behind it. Skips, with
# the reason (status 77, tests/lib.sh), where the tools that make SQLite's
# source file cannot be had.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 1
TEST_SUITE=router
. "$root/tests/lib.sh"
TEST_NAME=test-lean
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! scripts/deps.sh router >/dev/null 2>&1; then
  skip "tcl and dpkg-dev are missing and cannot be installed here (not root)"
fi
scripts/router/sqlite.sh build-sqlite || exit 1
cmake -S . -B build-lean -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DVETREL_WERROR=ON \
  -DVETREL_SQLITE_SOURCE="$root/build-sqlite" ${CMAKE_FLAGS:-} >/dev/null || exit 1
cmake --build build-lean -j "$jobs" || exit 1
echo "test-lean: SQLite $(cat build-sqlite/VERSION) with the router build's options"
cd build-lean && ctest --output-on-failure -j "$jobs"
