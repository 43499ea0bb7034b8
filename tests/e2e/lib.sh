# What the end-to-end scripts add to the shared test library (tests/lib.sh,
# which holds the checks, their argument order and the skip convention).
# Source it; $VETREL is the binary. Each script runs in a fresh temporary
# folder ($TEST_TMP) with TZ=UTC and LANG=C.
set -u
: "${VETREL:?VETREL must name the vetrel binary}"
: "${VETREL_SOURCE_DIR:?VETREL_SOURCE_DIR must name the source folder}"
export TZ=UTC LANG=C LC_ALL=C
TEST_SUITE=e2e
. "$VETREL_SOURCE_DIR/tests/lib.sh"
begin_test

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
