#!/bin/sh
# Runs every system test (tests/system/*_test.sh) against the given binary,
# one after the other (some change the kernel's firewall tables inside their
# own namespaces, and timings matter to others). Installs the real programs
# they need first when running as root. A script that cannot run here
# skips (status 77, its reason printed) and is counted as skipped; the run
# ends with 1 if one failed, 77 if every one skipped, else 0.
#   tests/system/run.sh BINARY
set -u
binary=${1:?usage: tests/system/run.sh BINARY}
root=$(cd "$(dirname "$0")/../.." && pwd)
VETREL=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
export VETREL VETREL_SOURCE_DIR="$root"
TEST_SUITE=system
. "$root/tests/lib.sh"
# A sanitizer build reports leaks and undefined behaviour as failures.
export ASAN_OPTIONS=${ASAN_OPTIONS:-verify_asan_link_order=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if ! "$root/scripts/deps.sh" system >/dev/null 2>&1; then
  echo "note: some programs for the system tests are missing; their tests skip (root installs them)"
fi

for script in "$root"/tests/system/*_test.sh; do
  name=$(basename "$script" .sh)
  echo "== system $name"
  timeout 900 bash "$script"
  tally "system $name" $?
done
tally_end system
