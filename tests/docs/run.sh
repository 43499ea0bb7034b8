#!/bin/sh
# The documentation checks of `make docs-test`: the man page, the links of the
# README and docs/, make install/uninstall into a scratch folder, and every
# documented command line of the router install on a fake router root.
#   tests/docs/run.sh [MAKE]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export MAKE="${1:-make}"
failed=0
for check in man_test.sh links_test.py install_test.sh schedule_test.py; do
  echo "== docs $check"
  case $check in
    # The documented lines run without a network: a report's name lookups
    # fail at once instead of waiting for a name server.
    schedule_test.py) "$root/scripts/isolated" python3 "$root/tests/docs/$check" "$root" ;;
    *.py) python3 "$root/tests/docs/$check" "$root" ;;
    *) sh "$root/tests/docs/$check" "$root" ;;
  esac || { failed=$((failed + 1)); echo "FAIL: docs $check"; }
done
echo "docs: $failed failed"
[ "$failed" -eq 0 ]
