#!/bin/bash
# Holds the figures of a benchmark run to the goals of bench/goals.tsv: prints
# each goal with its figure, its limit and its verdict, and ends with 1 when a
# goal in force was missed (naming it), 0 otherwise.
#
#   bench/check_goals.sh FIGURES [router|host]
#
# FIGURES holds one figure a line, tab-separated: case, measure, value (wall
# and best in microseconds, sizes in bytes, instructions as counted). With
# router only the goals of cases named router_*, with host only the others.
# A goal whose figures were not measured (a quick run, a case left out) is
# printed as "not measured" and fails nothing. BENCH_GOALS names another
# goals file.
set -u
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -f "$1" ]; then
  echo "usage: $0 FIGURES [router|host]" >&2
  exit 2
fi
GOALS=${BENCH_GOALS:-$(dirname "$0")/goals.tsv}
[ -f "$GOALS" ] || { echo "$0: no goals file $GOALS" >&2; exit 2; }
awk -F'\t' -v scope="${2:-}" -v goals="$GOALS" '
  FILENAME != goals { fig[$1 SUBSEP $2] = $3; next }
  /^#/ || /^[[:space:]]*$/ || $1 == "goal" { next }
  NF != 9 { printf "  %s: line %d has %d fields, not 9\n", goals, FNR, NF; bad++; next }
  scope == "router" && $2 !~ /^router_/ { next }
  scope == "host" && $2 ~ /^router_/ { next }
  {
    name = $1; key = $2; measure = $3; per = $4; op = $5; limit = $6; unit = $7; state = $8; why = $9
    value = ""; shown = "-"
    if ((key SUBSEP measure) in fig && fig[key SUBSEP measure] != "") {
      v = fig[key SUBSEP measure]
      if (per == "-") {
        value = v
        if (unit == "MB") value = v / 1048576; else if (unit == "ms") value = v / 1000; else if (unit == "M") value = v / 1e6
      } else if (per ~ /^[0-9.]+$/) {
        if (per + 0 > 0) value = v / per
      } else if ((per SUBSEP measure) in fig && fig[per SUBSEP measure] + 0 > 0) {
        value = v / fig[per SUBSEP measure]
      }
    }
    if (value == "") { verdict = "not measured"; unmeasured++ }
    else {
      shown = (unit == "bytes") ? sprintf("%d", value) : sprintf("%.2f", value)
      met = (op == "<=") ? shown + 0 <= limit + 0 : shown + 0 >= limit + 0
      if (met) { verdict = "PASS"; passed++ }
      else if (state == "known-missed") { verdict = "KNOWN MISS"; known++ }
      else if (state == "advisory") { verdict = "over (advisory)"; over++ }
      else { verdict = "FAIL"; missed = missed " " name }
    }
    if (met && value != "" && state == "known-missed") verdict = "PASS (was a known miss)"
    printf "  %-30s %12s %s %-8s %-6s %s\n", name, shown, op, limit, unit, verdict
    printf "      %s\n", why
  }
  END {
    if (bad) exit 2
    printf "Goals: %d met, %d known misses, %d advisory over, %d not measured", passed, known, over, unmeasured
    if (missed != "") { printf "; MISSED:%s\n", missed; exit 1 }
    printf "; none missed.\n"
  }' "$1" "$GOALS"
