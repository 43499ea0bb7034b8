#!/bin/sh
# The whole end-to-end suite (tests/e2e/*_test.sh) against a router build,
# run under user-mode emulation through scripts/router/mips-run.sh or
# scripts/router/arm-run.sh. Builds the router program first. Skips (status
# 77, tests/lib.sh), with the reason, where the cross tools cannot be had; a
# script that skips under emulation is counted as skipped, never as passed.
#   tests/router/router_e2e.sh mips|arm
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 1
target=${1:-}
case "$target" in
  mips) arch=mipsel qemu=qemu-mipsel-static ;;
  arm) arch=armel qemu=qemu-arm-static ;;
  *) echo "usage: $0 mips|arm" >&2; exit 2 ;;
esac
TEST_SUITE=router
. "$root/tests/lib.sh"
TEST_NAME=test-$target

if ! scripts/deps.sh router >/dev/null 2>&1; then
  skip "the cross compilers and qemu-user-static are missing and cannot be installed here (not root)"
fi
if ! dpkg --print-foreign-architectures | grep -qx "$arch" && [ "$(id -u)" -ne 0 ] &&
   [ ! -e "build-$target/sysroot/.complete" ]; then
  skip "the $arch C library package needs 'dpkg --add-architecture $arch' (as root)"
fi
if ! scripts/router/build.sh "$target" >"build-$target.log" 2>&1; then
  cat "build-$target.log"
  echo "FAIL: the $target router build"
  exit 1
fi
grep 'bytes stripped' "build-$target.log"
rm -f "build-$target.log"

wrapper=$root/scripts/router/$target-run.sh
if ! "$wrapper" --version >/dev/null 2>&1; then
  echo "FAIL: the router build does not run under $(command -v $qemu)"
  exit 1
fi

out=$root/build-$target/e2e
rm -rf "$out"
mkdir -p "$out"
scripts=$(ls tests/e2e/*_test.sh 2>/dev/null)
if [ -z "$scripts" ]; then
  echo "$target e2e: 0 passed, 0 failed (no end-to-end scripts yet)"
  exit 0
fi

# No name server is reachable from the suite's network namespaces. musl's
# resolver waits out its whole timeout for a server that cannot be reached
# (the host's C library gives up at once), so each script sees a resolver
# configuration that gives up at once too, in a private mount namespace.
printf 'nameserver 127.0.0.1\noptions timeout:0 attempts:1\n' >"$out/resolv.conf"
private=""
if unshare -m true 2>/dev/null; then private="unshare -m"
elif unshare -rm true 2>/dev/null; then private="unshare -rm"
fi

# The scripts run side by side, as ctest runs them for the host build. The
# frozen-clock runs (the suite's at_time) pass the time in VETREL_TEST_NOW,
# which the wrapper hands to the build's vetrel-testclock.
jobs=$(nproc 2>/dev/null || echo 2)
echo "$scripts" | xargs -P "$jobs" -I{} sh -c '
  wrapper=$1 root=$2 qemu=$3 out=$4 private=$5 script={}
  name=$(basename "$script" .sh)
  set -- timeout 600 "$root/scripts/isolated" bash "$script"
  if [ -n "$private" ]; then
    set -- $private sh -c "mount --bind \"\$0\" /etc/resolv.conf && exec \"\$@\"" "$out/resolv.conf" "$@"
  fi
  VETREL="$wrapper" VETREL_SOURCE_DIR="$root" VETREL_EMULATED="$qemu" VETREL_E2E_CLOCK=environment \
    LANG=C LC_ALL=C "$@" >"$out/$name.log" 2>&1
  echo $? >"$out/$name.status"' _ "$wrapper" "$root" "$qemu" "$out" "$private"

for script in $scripts; do
  name=$(basename "$script" .sh)
  status=$(cat "$out/$name.status" 2>/dev/null || echo 1)
  summary=$(tail -1 "$out/$name.log")
  tally "$target e2e $name" "$status" "$out/$name.log"
  case $status in
    0) echo "$target e2e $name: ok ($summary)" ;;
    77) echo "$target e2e $name: skipped ($summary)" ;;
    *) echo "  its log:"; sed 's/^/  /' "$out/$name.log" | head -60 ;;
  esac
done
checks=$(cat "$out"/*.log | sed -n 's/^\([0-9]*\) checks, .*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
size=$(stat -c %s "build-$target/vetrel-stripped")
echo "$target e2e: the static $arch program, $size bytes stripped, under $($qemu --version | head -1)"
echo "$target e2e: $checks checks in all"
tally_end "$target e2e"
