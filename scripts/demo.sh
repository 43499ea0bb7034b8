#!/bin/sh
# The demo of `make demo`: runs each step under scripts/demo/ in name order
# against the sample data in data/, in a fresh folder demo-out/ (kept so that
# its database and pages can be looked at afterwards).
set -e
VETREL=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/demo-out
rm -rf "$OUT"
mkdir -p "$OUT"
export VETREL ROOT OUT
for step in "$ROOT"/scripts/demo/*.sh; do
  [ -e "$step" ] || continue
  echo
  echo "######## $(sed -n 's/^# DEMO: //p' "$step" | head -1)"
  # Steps run without a network, so that name lookups of the sample
  # addresses never leave the machine.
  (cd "$OUT" && "$ROOT/scripts/isolated" sh "$step")
done
echo
echo "Demo output kept in $OUT"
