# Shared helpers of the system tests: scripts that run the built binary
# against the real programs it meets on a router. Source it; $VETREL is the
# binary, $VETREL_SOURCE_DIR the source folder.
# Each script runs in a fresh temporary folder with TZ=UTC and LANG=C, undoes
# everything it set up (namespaces, processes, mounts) when it exits, and
# ends with status 0 (passed), 1 (failed) or 77 (skipped, with the reason).
set -u
: "${VETREL:?VETREL must name the vetrel binary}"
: "${VETREL_SOURCE_DIR:?VETREL_SOURCE_DIR must name the source folder}"
export TZ=UTC LANG=C LC_ALL=C
SYS_FAILURES=0
SYS_CHECKS=0
SYS_CLEANUP=""
SYS_SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
SYS_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vetrel-system-XXXXXX")

# on_exit CMD: runs CMD when the script ends, the latest first.
on_exit() { SYS_CLEANUP="$1
$SYS_CLEANUP"; }
sys_cleanup() {
  local IFS='
'
  for step in $SYS_CLEANUP; do eval "$step" >/dev/null 2>&1; done
  cd / && rm -rf "$SYS_TMP"
}
trap sys_cleanup EXIT
trap 'exit 130' INT TERM HUP
cd "$SYS_TMP" || exit 1

skip() { echo "SKIP: $*"; exit 77; }

need_root() { [ "$(id -u)" -eq 0 ] || skip "$1 needs root"; }
need_tool() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh system installs it as root)"
  done
}

# Reruns the calling script in a network namespace of its own whose only
# interface is an up loopback, so that nothing it sends can leave the
# machine. mount=1 gives it a private mount namespace too.
isolate_self() {
  local mount=${1:-0}
  if [ -n "${VETREL_SYSTEM_ISOLATED:-}" ]; then
    ip link set lo up 2>/dev/null || skip "cannot bring up loopback in the test namespace"
    return 0
  fi
  local flags="-n"
  [ "$mount" = 1 ] && flags="-n -m --propagation private"
  unshare $flags true 2>/dev/null || skip "cannot make a network namespace here (needs root and kernel support)"
  trap - EXIT
  cd / && rm -rf "$SYS_TMP"
  VETREL_SYSTEM_ISOLATED=1 exec unshare $flags bash "$SYS_SCRIPT"
}

fail() {
  echo "FAIL: $*"
  SYS_FAILURES=$((SYS_FAILURES + 1))
}

# compare DESCRIPTION EXPECTED ACTUAL: prints both figures either way.
compare() {
  SYS_CHECKS=$((SYS_CHECKS + 1))
  if [ "$2" = "$3" ]; then
    echo "  ok: $1: $3"
  else
    fail "$1: expected [$2], got [$3]"
  fi
}

# compare_files DESCRIPTION EXPECTED_FILE ACTUAL_FILE (line count printed).
compare_files() {
  SYS_CHECKS=$((SYS_CHECKS + 1))
  if cmp -s "$2" "$3"; then
    echo "  ok: $1: $(wc -l <"$3") lines equal"
  else
    fail "$1"
    diff -u "$2" "$3" | head -40
  fi
}

check() {  # check DESCRIPTION CONDITION-COMMAND...
  local what=$1; shift
  SYS_CHECKS=$((SYS_CHECKS + 1))
  if "$@"; then echo "  ok: $what"; else fail "$what"; fi
}

# run PREFIX cmd...: stdout in PREFIX.out, stderr in PREFIX.err, status in $RUN_STATUS.
run() {
  local prefix=$1; shift
  "$@" >"$prefix.out" 2>"$prefix.err"
  RUN_STATUS=$?
}

make_db() { sqlite3 "$1" <"$VETREL_SOURCE_DIR/schema.sql"; }

# Megabytes of 1,048,576 bytes, as the reports print them.
mb() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1048576 }'; }

finish() {
  echo "$SYS_CHECKS checks, $SYS_FAILURES failed"
  [ "$SYS_FAILURES" -eq 0 ] && exit 0
  exit 1
}
