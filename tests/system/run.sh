#!/bin/sh
# Runs every system test (tests/system/*_test.sh) against the given binary,
# one after the other (some change the kernel's firewall tables inside their
# own namespaces, and timings matter to others). Installs the real programs
# they need first when running as root.
#   tests/system/run.sh BINARY
set -u
binary=${1:?usage: tests/system/run.sh BINARY}
root=$(cd "$(dirname "$0")/../.." && pwd)
VETREL=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
export VETREL VETREL_SOURCE_DIR="$root"
# A sanitizer build reports leaks and undefined behaviour as failures.
export ASAN_OPTIONS=${ASAN_OPTIONS:-verify_asan_link_order=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if ! "$root/scripts/deps.sh" system >/dev/null 2>&1; then
  echo "note: some programs for the system tests are missing; their tests skip (root installs them)"
fi

passed=0
failed=0
skipped=0
for script in "$root"/tests/system/*_test.sh; do
  name=$(basename "$script" .sh)
  echo "== system $name"
  timeout 900 bash "$script"
  status=$?
  case $status in
    0) passed=$((passed + 1)) ;;
    77) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)); echo "FAIL: system $name (status $status)" ;;
  esac
done
echo "system: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
