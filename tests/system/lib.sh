# What the system tests add to the shared test library (tests/lib.sh, which
# holds the checks, their argument order and the skip convention): scripts
# that run the built binary against the real programs it meets on a router.
# Source it; $VETREL is the binary, $VETREL_SOURCE_DIR the source folder.
# Each script runs in a fresh temporary folder ($TEST_TMP) with TZ=UTC and
# LANG=C, undoes everything it set up (namespaces, processes, mounts: on_exit)
# when it exits, and ends with status 0 (passed), 1 (failed) or 77 (skipped,
# with the reason).
set -u
: "${VETREL:?VETREL must name the vetrel binary}"
: "${VETREL_SOURCE_DIR:?VETREL_SOURCE_DIR must name the source folder}"
export TZ=UTC LANG=C LC_ALL=C
TEST_SUITE=system
. "$VETREL_SOURCE_DIR/tests/lib.sh"
begin_test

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
  cd / && rm -rf "$TEST_TMP"
  VETREL_SYSTEM_ISOLATED=1 exec unshare $flags bash "$TEST_SCRIPT"
}
