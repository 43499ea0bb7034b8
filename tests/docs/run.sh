#!/bin/sh
# The documentation checks of `make docs-test`: the man page, the links of the
# README and docs/, make install/uninstall into a scratch folder, and every
# documented command line of the router install on a fake router root. A
# check that cannot run here ends with 77 and is counted as skipped
# (tests/lib.sh); the run ends with 1 if one failed, 77 if all skipped.
#   tests/docs/run.sh [MAKE]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export MAKE="${1:-make}"
TEST_SUITE=docs
. "$root/tests/lib.sh"
for check in man_test.sh links_test.py install_test.sh schedule_test.py; do
  echo "== docs $check"
  case $check in
    # The documented lines run without a network: a report's name lookups
    # fail at once instead of waiting for a name server.
    schedule_test.py) "$root/scripts/isolated" python3 "$root/tests/docs/$check" "$root" ;;
    *.py) python3 "$root/tests/docs/$check" "$root" ;;
    *) sh "$root/tests/docs/$check" "$root" ;;
  esac
  tally "docs $check" $?
done
tally_end docs
