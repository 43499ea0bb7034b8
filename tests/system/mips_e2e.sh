#!/bin/sh
# The end-to-end suite (tests/e2e/*_test.sh) against the router build, run
# under user-mode emulation through scripts/mips-run.sh. Builds the router
# binary first. Skips, with the reason, where the cross tools cannot be had.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 1
make=${MAKE:-make}

if ! scripts/deps.sh mips >/dev/null 2>&1; then
  echo "SKIP test-mips: the mipsel cross compiler and qemu-user-static are missing and cannot be installed here (not root)"
  exit 0
fi
if ! dpkg --print-foreign-architectures | grep -qx mipsel && [ "$(id -u)" -ne 0 ]; then
  if [ ! -e build-mips/sysroot/.complete ]; then
    echo "SKIP test-mips: the mipsel SQLite packages need 'dpkg --add-architecture mipsel' (as root)"
    exit 0
  fi
fi
$make --no-print-directory mips || exit 1

wrapper=$root/scripts/mips-run.sh
if ! "$wrapper" --version >/dev/null 2>&1; then
  echo "FAIL: the router build does not run under $(command -v qemu-mipsel-static)"
  exit 1
fi

out=$root/build-mips/e2e
rm -rf "$out"
mkdir -p "$out"
scripts=$(ls tests/e2e/*_test.sh 2>/dev/null)
if [ -z "$scripts" ]; then
  echo "mips e2e: 0 passed, 0 failed (no end-to-end scripts yet)"
  exit 0
fi

# The scripts run side by side, as ctest runs them for the host build.
jobs=$(nproc 2>/dev/null || echo 2)
echo "$scripts" | xargs -P "$jobs" -I{} sh -c '
  name=$(basename "{}" .sh)
  VETREL="$1" VETREL_SOURCE_DIR="$2" VETREL_EMULATED=qemu-mipsel LANG=C LC_ALL=C \
    timeout 300 "$2/scripts/isolated" bash "{}" >"$3/$name.log" 2>&1
  echo $? >"$3/$name.status"' _ "$wrapper" "$root" "$out"

passed=0
failed=0
for script in $scripts; do
  name=$(basename "$script" .sh)
  status=$(cat "$out/$name.status" 2>/dev/null || echo 1)
  summary=$(tail -1 "$out/$name.log")
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "mips e2e $name: ok ($summary)"
  else
    failed=$((failed + 1))
    echo "FAIL: mips e2e $name (status $status); its log:"
    sed 's/^/  /' "$out/$name.log" | head -60
  fi
done
size=$(stat -c %s build-mips/vetrel-stripped)
echo "mips e2e: the static mipsel binary, $size bytes stripped, under $(qemu-mipsel-static --version | head -1)"
echo "mips e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
