# Shared helpers of the end-to-end scripts. Source it; $VETREL is the binary.
# Each script runs in a fresh temporary folder with TZ=UTC and LANG=C.
set -u
: "${VETREL:?VETREL must name the vetrel binary}"
: "${VETREL_SOURCE_DIR:?VETREL_SOURCE_DIR must name the source folder}"
export TZ=UTC LANG=C LC_ALL=C
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vetrel-e2e-XXXXXX")
trap 'rm -rf "$E2E_TMP"' EXIT
cd "$E2E_TMP" || exit 1
E2E_FAILURES=0
E2E_CHECKS=0

# Frozen clock for a command: at "YYYY-MM-DD hh:mm:ss" run the rest.
# Normal builds get the time from the preloaded libfaketime. Sanitizer builds
# (VETREL_E2E_CLOCK=environment) read VETREL_TEST_NOW instead: preloading the
# library into them can deadlock with the sanitizer's allocator at start-up.
at_time() {
  local when=$1; shift
  if [ "${VETREL_E2E_CLOCK:-preload}" = environment ]; then
    VETREL_TEST_NOW="$when" "$@"
    return
  fi
  FAKETIME_DISABLE_SHM=1 FAKETIME="$when" LD_PRELOAD="${FAKETIME_LIB:-$(faketime_lib)}" \
    FAKETIME_NO_CACHE=1 "$@"
}
faketime_lib() {
  for f in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    [ -e "$f" ] && { echo "$f"; return; }
  done
  echo "libfaketime-not-found"
}

# run OUT_PREFIX cmd...: runs the command, stores stdout in OUT_PREFIX.out,
# stderr in OUT_PREFIX.err and the exit status in $RUN_STATUS.
run() {
  local prefix=$1; shift
  "$@" >"$prefix.out" 2>"$prefix.err"
  RUN_STATUS=$?
}

check() {  # check DESCRIPTION CONDITION-COMMAND...
  local what=$1; shift
  E2E_CHECKS=$((E2E_CHECKS + 1))
  if "$@"; then :; else
    echo "FAIL: $what"
    E2E_FAILURES=$((E2E_FAILURES + 1))
  fi
}

# expect_file DESCRIPTION ACTUAL_FILE EXPECTED_FILE
expect_file() {
  E2E_CHECKS=$((E2E_CHECKS + 1))
  if ! cmp -s "$2" "$3"; then
    echo "FAIL: $1"
    diff -u "$3" "$2" | head -40
    E2E_FAILURES=$((E2E_FAILURES + 1))
  fi
}

# expect_text DESCRIPTION ACTUAL_FILE EXPECTED_TEXT (printf %s of the text)
expect_text() {
  printf '%s' "$3" >"$E2E_TMP/.expected"
  expect_file "$1" "$2" "$E2E_TMP/.expected"
}

expect_status() {  # expect_status DESCRIPTION EXPECTED
  E2E_CHECKS=$((E2E_CHECKS + 1))
  if [ "$RUN_STATUS" != "$2" ]; then
    echo "FAIL: $1: exit status $RUN_STATUS, expected $2"
    E2E_FAILURES=$((E2E_FAILURES + 1))
  fi
}

# listing FILE BYTES_TO BYTES_FROM ADDRESS...: one target-less rule pair per address.
listing() {
  file=$1 to=$2 from=$3; shift 3
  {
    echo "Chain vetrel-traffic-all (1 references)"
    echo "    pkts      bytes target     prot opt in     out     source               destination"
    for a in "$@"; do
      printf '%8d %10d            0    --  *      *       %-20s %s\n' 1 "$to" 0.0.0.0/0 "$a"
      printf '%8d %10d            0    --  *      *       %-20s %s\n' 1 "$from" "$a" 0.0.0.0/0
    done
  } >"$file"
}

make_db() { sqlite3 "$1" <"$VETREL_SOURCE_DIR/schema.sql"; }

finish() {
  echo "$E2E_CHECKS checks, $E2E_FAILURES failed"
  [ "$E2E_FAILURES" -eq 0 ]
  exit $?
}
