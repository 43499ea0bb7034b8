# The one library of vetrel's shell tests: the checks a test script counts,
# its work folder and clean-up, runs with their output kept, and the skip
# convention that test scripts and the runners of whole suites share.
# Written for sh (dash) and bash alike. A suite's own lib.sh (tests/e2e,
# tests/system) sources it and calls begin_test; a runner sources it for
# skip and tally only.
#
# Checks. Every assertion names what it checks first, then what the run gave
# (the actual value), then what it should have given (the expected value):
#   check DESCRIPTION COMMAND...                       COMMAND ends with status 0
#   expect_eq DESCRIPTION ACTUAL EXPECTED              the two texts are equal
#   expect_text DESCRIPTION ACTUAL_FILE EXPECTED_TEXT  the file holds exactly the text
#                                                      (as printf %s writes it)
#   expect_file DESCRIPTION ACTUAL_FILE EXPECTED_FILE  the files are equal byte for byte
#   expect_status DESCRIPTION EXPECTED                 the last `run` ended with EXPECTED
#   fail DESCRIPTION                                   a check that failed outright
# Each counts one check and prints "  ok: DESCRIPTION ..." or
# "FAIL: DESCRIPTION ..." (a diff of two files shows - expected, + actual).
# finish ends the script with "N checks, M failed" and status 0 (all passed)
# or 1 (a check failed).
#
# Skips. A script that cannot run here (no root, a program missing, no
# namespaces) never passes in silence: it prints one line with the reason
# and ends with status 77, which ctest (SKIP_RETURN_CODE), tests/system/run.sh,
# tests/router/router_e2e.sh, tests/docs/run.sh and scripts/run-stages count
# as skipped, never as passed.
#   skip REASON        "SKIP: SUITE NAME: REASON", then exit 77
#   skip_part REASON   the same line for a part of the script that cannot run
#                      here; the script goes on, and finish ends it with 77
#                      ("N checks, 0 failed, K parts skipped") when nothing failed
# Every skip line is also added to the file that $VETREL_SKIP_LOG names, when
# set: scripts/run-stages sets it for each stage and lists the skips in the
# stage's result and the summary.
#
# Runners (scripts that run other test scripts):
#   tally NAME STATUS [LOG]   counts a script's status: 0 passed, 77 skipped
#                        (the SKIP lines of LOG printed, when its output went
#                        there), anything else failed ("FAIL: NAME (status S)")
#   tally_end LABEL      "LABEL: P passed, F failed, S skipped"; returns 1 if
#                        any failed, else 77 if every script skipped, else 0

TEST_SUITE=${TEST_SUITE:-test}
TEST_NAME=$(basename "$0" .sh)
TEST_CHECKS=0
TEST_FAILURES=0
TEST_SKIPPED_PARTS=0
TEST_CLEANUP=""

# ---- checks

_test_ok() { TEST_CHECKS=$((TEST_CHECKS + 1)); echo "  ok: $*"; }
fail() {
  TEST_CHECKS=$((TEST_CHECKS + 1))
  TEST_FAILURES=$((TEST_FAILURES + 1))
  echo "FAIL: $*"
}

check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then _test_ok "$what"; else fail "$what"; fi
}

expect_eq() {  # expect_eq DESCRIPTION ACTUAL EXPECTED
  if [ "$2" = "$3" ]; then _test_ok "$1: $2"; else fail "$1: expected [$3], got [$2]"; fi
}

expect_file() {  # expect_file DESCRIPTION ACTUAL_FILE EXPECTED_FILE
  if cmp -s "$2" "$3"; then
    _test_ok "$1: $(wc -l <"$2") lines equal"
  else
    fail "$1"
    diff -u "$3" "$2" | head -40
  fi
}

expect_text() {  # expect_text DESCRIPTION ACTUAL_FILE EXPECTED_TEXT
  printf '%s' "$3" >"$TEST_TMP/.expected"
  expect_file "$1" "$2" "$TEST_TMP/.expected"
}

expect_status() {  # expect_status DESCRIPTION EXPECTED, against $RUN_STATUS
  if [ "$RUN_STATUS" = "$2" ]; then _test_ok "$1: status $2"
  else fail "$1: exit status $RUN_STATUS, expected $2"; fi
}

# The helpers of the two libraries this one replaced took EXPECTED before
# ACTUAL: a script still calling them fails instead of passing unchecked.
compare() { fail "$1: compare is gone: expect_eq DESCRIPTION ACTUAL EXPECTED"; }
compare_files() { fail "$1: compare_files is gone: expect_file DESCRIPTION ACTUAL_FILE EXPECTED_FILE"; }

# run PREFIX COMMAND...: stdout in PREFIX.out, stderr in PREFIX.err, the exit
# status in $RUN_STATUS.
run() {
  local prefix=$1; shift
  "$@" >"$prefix.out" 2>"$prefix.err"
  RUN_STATUS=$?
}

finish() {
  if [ "$TEST_SKIPPED_PARTS" -gt 0 ]; then
    echo "$TEST_CHECKS checks, $TEST_FAILURES failed, $TEST_SKIPPED_PARTS parts skipped"
    [ "$TEST_FAILURES" -eq 0 ] && exit 77
    exit 1
  fi
  echo "$TEST_CHECKS checks, $TEST_FAILURES failed"
  [ "$TEST_FAILURES" -eq 0 ] && exit 0
  exit 1
}

# ---- skips

_test_skip_line() {
  _test_line="SKIP: $TEST_SUITE $TEST_NAME: $*"
  echo "$_test_line"
  [ -z "${VETREL_SKIP_LOG:-}" ] || echo "$_test_line" >>"$VETREL_SKIP_LOG"
}
skip() { _test_skip_line "$@"; exit 77; }
skip_part() { _test_skip_line "$@"; TEST_SKIPPED_PARTS=$((TEST_SKIPPED_PARTS + 1)); }

need_root() { [ "$(id -u)" -eq 0 ] || skip "$1 needs root"; }
need_tool() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 ||
      skip "$tool is not installed (scripts/deps.sh system installs it as root)"
  done
}

# ---- the runners' count

TALLY_PASSED=0
TALLY_FAILED=0
TALLY_SKIPPED=0
tally() {  # tally NAME STATUS [LOG]
  case $2 in
    0) TALLY_PASSED=$((TALLY_PASSED + 1)) ;;
    77) TALLY_SKIPPED=$((TALLY_SKIPPED + 1))
      [ -z "${3:-}" ] || grep '^SKIP: ' "$3" || echo "SKIP: $1 (status 77, no reason given)" ;;
    *) TALLY_FAILED=$((TALLY_FAILED + 1)); echo "FAIL: $1 (status $2)" ;;
  esac
}
tally_end() {  # tally_end LABEL
  echo "$1: $TALLY_PASSED passed, $TALLY_FAILED failed, $TALLY_SKIPPED skipped"
  [ "$TALLY_FAILED" -eq 0 ] || return 1
  [ "$TALLY_PASSED" -eq 0 ] && [ "$TALLY_SKIPPED" -gt 0 ] && return 77
  return 0
}

# ---- the work folder and clean-up

# begin_test: a fresh temporary folder ($TEST_TMP) becomes the working
# folder; it and everything on_exit names are undone when the script ends.
begin_test() {
  TEST_SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
  TEST_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vetrel-$TEST_SUITE-XXXXXX") || exit 1
  trap _test_cleanup EXIT
  trap 'exit 130' INT TERM HUP
  cd "$TEST_TMP" || exit 1
}

# on_exit CMD: runs CMD when the script ends, the latest first.
on_exit() { TEST_CLEANUP="$1
$TEST_CLEANUP"; }
_test_cleanup() {
  local saved=$IFS step
  set -f
  IFS='
'
  set -- $TEST_CLEANUP
  IFS=$saved
  set +f
  for step in "$@"; do eval "$step" >/dev/null 2>&1; done
  cd / && rm -rf "$TEST_TMP"
}

# ---- vetrel's own fixtures

make_db() { sqlite3 "$1" <"$VETREL_SOURCE_DIR/schema.sql"; }

# Megabytes of 1,048,576 bytes, as the reports print them.
mb() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1048576 }'; }
