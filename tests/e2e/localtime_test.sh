#!/bin/bash
# Local time without TZ: a run whose environment holds no TZ takes the zone
# from /etc/TZ, as the firmware writes it; a TZ in the environment, even an
# empty one, wins; a bad /etc/TZ changes nothing. Each run sees its own
# /etc/TZ in a private mount namespace (an overlay over /etc, so the host's
# /etc stays as it is), and runs on the real clock: a time it shows must be
# the local time of a second between the moments before and after the run.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"

ZONE='CET-1CEST,M3.5.0/2,M10.5.0/3'

# with_etc_tz FILE|- cmd...: runs cmd with FILE as /etc/TZ (- for none).
with_etc_tz() {
  local file=$1; shift
  local layer
  layer=$(mktemp -d "$TEST_TMP/etc-XXXXXX")
  mkdir "$layer/upper" "$layer/work"
  unshare -m sh -c '
    layer=$1 file=$2; shift 2
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$layer/upper,workdir=$layer/work" /etc ||
      exit 97
    rm -f /etc/TZ
    if [ "$file" != - ]; then cp "$file" /etc/TZ || exit 97; fi
    exec "$@"' _ "$layer" "$file" "$@"
}

# A private /etc needs the rights to make mount namespaces.
printf '%s\n' "$ZONE" >zone
with_etc_tz zone true
case $? in
  0) ;;
  97|1)
    if [ "$(id -u)" -eq 0 ]; then
      fail "no private /etc could be made (unshare -m and an overlay mount over /etc)"
      finish
    fi
    skip "a private /etc needs root (unshare -m and an overlay mount)"
    ;;
esac

# in_window DESCRIPTION ZONE TEXT: TEXT (YYYY-MM-DD hh:mm:ss) is, read in
# ZONE, a moment from $BEFORE to $AFTER.
in_window() {
  local what=$1 zone=$2 text=$3 at
  at=$(TZ=$zone date -d "$text" +%s 2>/dev/null || echo 0)
  check "$what: [$text] is a time of the run in [$zone]" \
    [ "$at" -ge "$BEFORE" -a "$at" -le "$AFTER" ]
}
last_update() { sed -n 's/.* - last update: \([0-9-]* [0-9:]*\).*/\1/p' "$1" | head -1; }
generated() { sed -n 's/.*"generated": "\([^"]*\)".*/\1/p' "$1"; }
# The zone's offset at the start of the run, as the JSON writes it.
offset() { TZ=$1 date -d "@$BEFORE" +%:z; }

# timed PREFIX ENV... -- ARGS...: one run of vetrel in the environment ENV
# (TZ unset unless ENV names it), with the /etc/TZ of $ETC_TZ.
timed() {
  local prefix=$1; shift
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  BEFORE=$(date +%s)
  run "$prefix" with_etc_tz "$ETC_TZ" env -u TZ "${env[@]}" "$VETREL" "$@"
  AFTER=$(date +%s)
}

listing cap.txt 1048576 524288 192.168.1.10
capture() {  # capture PREFIX DATABASE ENV...
  local prefix=$1 db=$2; shift 2
  make_db "$db"
  timed "$prefix" "$@" -- flags=commandtype=2 "flags=database=$db" \
    "flags=iptables-get-stats-cmd=cat cap.txt" flags=iptables-clear-stats-cmd=true
}
stored() { sqlite3 "$1" "SELECT log_datetime FROM bandwidthusage;"; }

# No TZ, the firmware's zone in /etc/TZ: the capture's time, the stored row
# and the report's last update are local time of that zone.
ETC_TZ=zone
capture cet cet.db
expect_status "capture without TZ" 0
in_window "capture report without TZ" "$ZONE" "$(last_update cet.out)"
in_window "stored capture time without TZ" "$ZONE" "$(stored cet.db)"
timed cet-report -- flags=commandtype=3 flags=database=cet.db flags=startdate=today-1 \
  flags=enddate=today
expect_status "report without TZ" 0
in_window "report without TZ" "$ZONE" "$(last_update cet-report.out)"
timed cet-json -- flags=commandtype=3 flags=database=cet.db flags=format=json
in_window "JSON time without TZ" "$ZONE" "$(generated cet-json.out | cut -c1-19 | tr T ' ')"
check "JSON time without TZ carries the zone's offset [$(generated cet-json.out)]" \
  [ "$(generated cet-json.out | cut -c20-)" = "$(offset "$ZONE")" ]
check "no diagnostics without TZ" [ ! -s cet.err -a ! -s cet-report.err -a ! -s cet-json.err ]

# A zone far from any host's own, with blanks and a line end around it.
printf '  <+0545>-5:45 \r\n' >odd
ETC_TZ=odd
timed odd-json -- flags=commandtype=3 flags=database=cet.db flags=format=json
check "JSON time in the zone of a blank-padded /etc/TZ [$(generated odd-json.out)]" \
  [ "$(generated odd-json.out | cut -c20-)" = "+05:45" ]

# A TZ in the environment wins over /etc/TZ, even an empty one (UTC).
ETC_TZ=zone
capture utc utc.db TZ=UTC
in_window "capture with TZ=UTC" UTC "$(last_update utc.out)"
in_window "stored capture time with TZ=UTC" UTC "$(stored utc.db)"
timed empty-json TZ= -- flags=commandtype=3 flags=database=cet.db flags=format=json
check "JSON time with an empty TZ is UTC [$(generated empty-json.out)]" \
  [ "$(generated empty-json.out | cut -c20-)" = "+00:00" ]
# (Rules spelt out: without them the C libraries differ on when summer time is.)
NY='EST5EDT,M3.2.0,M11.1.0'
timed ny-json "TZ=$NY" -- flags=commandtype=3 flags=database=cet.db flags=format=json
check "JSON time with TZ=$NY [$(generated ny-json.out)]" \
  [ "$(generated ny-json.out | cut -c20-)" = "$(offset "$NY")" ]

# A bad or missing /etc/TZ leaves the C library's own default: the time
# that a run without any /etc/TZ shows.
ETC_TZ=-
timed none-json -- flags=commandtype=3 flags=database=cet.db flags=format=json
default=$(generated none-json.out | cut -c20-)
check "a run without /etc/TZ shows a time [$default]" [ -n "$default" ]
printf '%s\n%s\n' "$ZONE" "$NY" >two-lines
printf 'CET -1\n' >blank-inside
: >empty
head -c 300 /dev/zero | tr '\0' A >overlong
for bad in two-lines blank-inside empty overlong; do
  ETC_TZ=$bad
  timed "bad-$bad" -- flags=commandtype=3 flags=database=cet.db flags=format=json
  expect_status "/etc/TZ $bad: status" 0
  check "/etc/TZ $bad leaves the default zone [$(generated "bad-$bad.out")]" \
    [ "$(generated "bad-$bad.out" | cut -c20-)" = "$default" ]
  check "/etc/TZ $bad: no diagnostics" [ ! -s "bad-$bad.err" ]
done

finish
