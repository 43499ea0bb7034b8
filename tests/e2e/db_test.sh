# The traffic database end to end: captures (command 2) with a fake iptables,
# reports (3, 4), compression (5), purge and shrink (7) with a fake df, the
# import of saved listings (0, 1 with flags=import=), and runs that meet
# another run's lock.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
FIXTURES=$VETREL_SOURCE_DIR/tests/fixtures/listings
EXPECTED=$VETREL_SOURCE_DIR/tests/e2e/expected
MB=1048576

# Fake iptables and df first on PATH; both record their arguments.
mkdir bin
# The fake lists listing.txt: the fixture, later counters that moved on.
cat >bin/iptables <<EOF
#!/bin/sh
echo "\$*" >>"$TEST_TMP/iptables.calls"
case "\$1" in -L) cat "$TEST_TMP/listing.txt";; esac
EOF
cp "$FIXTURES/real_vnx.txt" listing.txt
# later N: the fixture with every counter times N.
later() {
  awk -v n="$1" 'NR <= 2 { print; next }
    { printf "%8.0f %8.0f %s %s %s %s %s %s\n", $1 * n, $2 * n, $3, $4, $5, $6, $7, $8 }' \
    "$FIXTURES/real_vnx.txt" >listing.txt
}
cat >bin/df <<EOF
#!/bin/sh
echo "argc=\$#" >>"$TEST_TMP/df.calls"
for a in "\$@"; do printf '%s\n' "\$a" >>"$TEST_TMP/df.calls"; done
echo 'Filesystem     1K-blocks  Used Available Use% Mounted on'
echo '/dev/mtdblock4     32768  1024     31744   4% /jffs'
EOF
chmod +x bin/iptables bin/df
PATH=$TEST_TMP/bin:$PATH
export PATH

# Output without the banner line (it carries the build time) and with the
# database file size of the df figures replaced by SIZE.
body() {  # body PREFIX: PREFIX.out -> PREFIX.body
  sed -e '1{/^vetrel v1\.3\.4 \[/d}' -e 's|^\(/dev/mtdblock4\t.*\t/jffs\t\)[0-9]*\t|\1SIZE\t|' \
    "$1.out" >"$1.body"
}
expect_body() {  # expect_body DESCRIPTION PREFIX EXPECTED-NAME
  body "$2"
  if [ -n "${UPDATE_EXPECTED:-}" ]; then cp "$2.body" "$EXPECTED/$3"; fi
  expect_file "$1" "$2.body" "$EXPECTED/$3"
}
rows() { sqlite3 "$1" "SELECT log_datetime, host, in_mb, out_mb FROM bandwidthusage ORDER BY 1, 2"; }

# --- command 2: list (never zero), store bytes stamped with the capture time
make_db cap.db
at_time "2009-04-25 12:00:00" run c2 "$VETREL" flags=commandtype=2 flags=database=cap.db
expect_status "2 plain" 0
expect_body "2 plain output" c2 db_capture.txt
expect_text "2 lists without zeroing" iptables.calls \
  "-L vetrel-traffic-all -vnx
"
expect_text "2 stores bytes" <(rows cap.db) \
  "2009-04-25 12:00:00|127.0.0.1|2500000000.0|420.0
2009-04-25 12:00:00|192.168.1.10|900.0|300.0
2009-04-25 12:00:00|192.168.1.11|5123456.0|1234567.0
"
at_time "2009-04-25 12:05:00" run c2p "$VETREL" 2 cap.db
expect_status "2 positional" 0
check "2 without daily-only adds rows" test "$(sqlite3 cap.db 'SELECT COUNT(*) FROM bandwidthusage')" = 6
check "2 stores what the counters moved since: nothing" \
  test "$(sqlite3 cap.db "SELECT sum(in_mb + out_mb) FROM bandwidthusage WHERE log_datetime > '2009-04-25 12:00:00'")" = 0.0

# --- command 2 daily-only, twice on one day: one row per client, summed
make_db daily.db
at_time "2009-04-25 12:00:00" run d1 "$VETREL" 2 daily.db flags=importdailyonly
later 2
at_time "2009-04-25 12:05:00" run d2 "$VETREL" 2 daily.db flags=importdailyonly
expect_status "2 daily-only" 0
expect_body "2 daily-only second run updates" d2 db_capture_daily.txt
expect_text "2 daily-only keeps one row per client and day" <(rows daily.db) \
  "2009-04-25 12:00:00|127.0.0.1|5000000000.0|840.0
2009-04-25 12:00:00|192.168.1.10|1800.0|600.0
2009-04-25 12:00:00|192.168.1.11|10246912.0|2469134.0
"

# --- command 2 with a purge: rows through today-60 go
make_db purge.db
sqlite3 purge.db "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2010-12-09 23:00:00','10.0.0.9',1,1,''),('2010-12-10 00:00:00','10.0.0.9',2,2,'');"
: >df.calls
at_time "2011-02-07 10:00:00" run c2x "$VETREL" 2 purge.db flags=purgeoldrecords=60 \
  "flags=iptables-get-stats-cmd=cat $FIXTURES/real_vnx.txt" flags=iptables-clear-stats-cmd=true
expect_status "2 with purge" 0
check "2 with purge prints the range" grep -q '^calling deleteStatsFromSqlite to PURGE old records with date range \[19700101\] - \[20101209\]$' c2x.out
check "2 with purge deletes one row" grep -q '^Records Deleted \[1\] check to shrink database = \[1\]\.\.\.$' c2x.out
check "2 with purge keeps the later day" test "$(sqlite3 purge.db "SELECT COUNT(*) FROM bandwidthusage WHERE host='10.0.0.9'")" = 1
expect_text "2 with purge: df gets the path" df.calls "argc=1
purge.db
"

# --- commands 3 and 4: reports from the database
make_db rep.db
sqlite3 rep.db "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES
 ('2009-05-11 08:00:00','192.168.1.10',$((4 * MB)),$((2 * MB)),''),
 ('2009-05-11 22:30:00','127.0.0.1',$((3 * MB)),0,''),
 ('2009-05-12 01:00:00','192.168.1.11',$((10 * MB)),$MB,''),
 ('2009-05-13 09:00:00','192.168.1.10',$MB,0,'');"
at_time "2009-05-14 12:00:00" run r3 "$VETREL" 3 20090511 20090512 rep.db flags=sortby=totalMB\ DESC
expect_status "3" 0
expect_body "3 console report" r3 db_report.txt
at_time "2009-05-14 12:00:00" run r4 "$VETREL" flags=commandtype=4 flags=startdate=20090511 \
  flags=enddate=20090513 flags=database=rep.db "flags=filterby=host<>'127.0.0.1'" flags=sortby=host
expect_status "4" 0
if [ -n "${UPDATE_EXPECTED:-}" ]; then cp r4.out "$EXPECTED/db_report.html"; fi
expect_file "4 HTML report, no statement line" r4.out "$EXPECTED/db_report.html"
at_time "2009-05-14 12:00:00" run r3x "$VETREL" 3 20090511 20090512 rep.db "flags=filterby=1=1; DELETE FROM bandwidthusage"
expect_status "3 with a second statement" 1
check "3 with a second statement: no report of zero usage" bash -c '! grep -q "^Totals for all hosts" r3x.out'
check "3 with a second statement: SQL error" grep -q '^SQL error: only one statement is allowed in a query$' r3x.out
check "3 with a second statement: rows stay" test "$(sqlite3 rep.db 'SELECT COUNT(*) FROM bandwidthusage')" = 4

# --- command 5: one row per client and day, totals kept
cp rep.db comp.db
sqlite3 comp.db "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2009-05-11 09:00:00','192.168.1.10',$MB,$MB,''),('2009-05-14 01:00:00','192.168.1.10',7,7,'');"
totals() { sqlite3 "$1" "SELECT host, sum(in_mb), sum(out_mb) FROM bandwidthusage GROUP BY host ORDER BY host"; }
totals comp.db >comp.before
at_time "2009-05-14 12:00:00" run k5 "$VETREL" 5 20090511 20090513 comp.db
expect_status "5 ends with 0 (the rows added are in its output)" 0
expect_body "5 output" k5 db_compress.txt
totals comp.db >comp.after
expect_file "5 keeps every client's totals" comp.after comp.before
check "5 leaves one row per client and day" test "$(sqlite3 comp.db "SELECT COUNT(*) FROM bandwidthusage WHERE date(log_datetime) BETWEEN '2009-05-11' AND '2009-05-13'")" = 9
rows comp.db >comp.rows
at_time "2009-05-14 12:00:00" run k5b "$VETREL" 5 20090511 20090513 comp.db
expect_status "5 again" 0
expect_text "5 twice leaves the same rows" <(rows comp.db) "$(cat comp.rows)
"
at_time "2009-05-14 12:00:00" run k5l "$VETREL" 5 20090101 20090513 comp.db
expect_status "5 over more than 91 days" 1
check "5 over more than 91 days is refused" grep -q '^Compression stopped: the range \[20090101\] - \[20090513\] spans 133 days, more than the 91 days one compression holds; nothing was changed$' k5l.out
expect_text "5 refused changes nothing" <(rows comp.db) "$(cat comp.rows)
"

# --- command 7: purge, then shrink; df gets an awkward path as one argument
AWKWARD="we ird'; touch pwned; '.db"
make_db "$AWKWARD"
sqlite3 "$AWKWARD" "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2010-12-01 10:00:00','10.0.0.9',1,1,''),('2011-01-01 10:00:00','10.0.0.9',1,1,'');"
: >df.calls
at_time "2011-02-07 10:00:00" run p7 "$VETREL" 7 "$AWKWARD" flags=purgeoldrecords=60
expect_status "7" 0
expect_body "7 output" p7 db_purge.txt
expect_text "7: df gets the path as one argument" df.calls "argc=1
$AWKWARD
"
check "7: nothing else ran" test ! -e pwned
check "7 keeps the recent row" test "$(sqlite3 "$AWKWARD" 'SELECT COUNT(*) FROM bandwidthusage')" = 1

# --- commands 0 and 1 with flags=import=: saved listings into the database
mkdir logs
listing logs/traffic_in_20090425120000 $((150 * MB)) 0 192.168.1.10 127.0.0.1
listing logs/traffic_out_20090425120000 0 $((30 * MB)) 192.168.1.10 127.0.0.1
listing logs/traffic_in_20090426120000 $((160 * MB)) 0 192.168.1.10 127.0.0.1
listing logs/traffic_out_20090426120000 0 $((35 * MB)) 192.168.1.10 127.0.0.1
make_db imp.db
at_time "2009-04-27 08:00:00" run i0 "$VETREL" flags=commandtype=0 flags=startdate=20090425 \
  flags=enddate=20090426 flags=logfilepath=logs/ flags=logfile-incomingprefix=traffic_in_ \
  flags=logfile-outgoingprefix=traffic_out_ flags=import=imp.db
expect_status "0 with import" 0
check "0 with import counts the rows" grep -q '^\*NOTE: Total rows inserted = 4$' i0.out
expect_text "0 with import stores a row per client and day, in bytes" <(rows imp.db) \
  "2009-04-25 00:00:00|127.0.0.1|157286400.0|31457280.0
2009-04-25 00:00:00|192.168.1.10|157286400.0|31457280.0
2009-04-26 00:00:00|127.0.0.1|10485760.0|5242880.0
2009-04-26 00:00:00|192.168.1.10|10485760.0|5242880.0
"
at_time "2009-04-27 08:00:00" run i1 "$VETREL" 1 20090425 20090426 logs/ traffic_in_ traffic_out_ imp.db
check "1 positional does not import" sh -c "! grep -q 'Total rows inserted' i1.out"
at_time "2009-04-27 08:00:00" run i1n "$VETREL" 1 20090425 20090426 logs/ traffic_in_ traffic_out_ flags=import=imp.db
check "1 importing again inserts nothing" grep -q '\*NOTE: Total rows inserted = 0' i1n.out
check "1 importing again keeps four rows" test "$(sqlite3 imp.db 'SELECT COUNT(*) FROM bandwidthusage')" = 4

# --- the capture never zeroes what it cannot store
make_db notable.db
sqlite3 notable.db "DROP TABLE bandwidthusage;"
: >iptables.calls
run nt "$VETREL" 2 notable.db
expect_status "2 without the table" 1
check "2 without the table says why" grep -q "^Can't store a capture in database \[notable.db\]: no such table: bandwidthusage$" nt.out
check "2 without the table runs no iptables" test ! -s iptables.calls

# A file the run may not write: a read-only bind mount in a mount namespace
# of this test's own (skipped where that cannot be made).
mkdir rodir
make_db rodir/ro.db
: >iptables.calls
if unshare -m sh -c 'mount --bind -o ro rodir rodir' 2>/dev/null; then
  unshare -m sh -c 'mount --bind -o ro rodir rodir && exec "$0" 2 rodir/ro.db' "$VETREL" >ro.out 2>ro.err
  RUN_STATUS=$?
  expect_status "2 on a read-only file" 1
  check "2 on a read-only file says why" grep -q "^Can't store a capture in database \[rodir/ro.db\]: attempt to write a readonly database$" ro.out
  check "2 on a read-only file runs no iptables" test ! -s iptables.calls
else
  skip_part "no mount namespace for a read-only file"
fi

# --- lock waits: another run holds the database for a while
# hold_lock DB SECONDS: a background sqlite3 holds an exclusive lock.
hold_lock() {
  ( echo ".timeout 3000"; echo "BEGIN EXCLUSIVE;"; sleep "$2"; echo "COMMIT;" ) | sqlite3 "$1" &
  HOLDER=$!
  i=0
  while [ $i -lt 100 ] && sqlite3 "$1" "SELECT 1 FROM bandwidthusage LIMIT 1" >/dev/null 2>&1; do
    sleep 0.05; i=$((i + 1))
  done
}
make_db busy.db
hold_lock busy.db 2
: >iptables.calls
run w2 "$VETREL" 2 busy.db
expect_status "2 waits for the lock and succeeds" 0
check "2 after waiting stores the capture" test "$(sqlite3 busy.db 'SELECT COUNT(*) FROM bandwidthusage')" = 3
wait "$HOLDER"
hold_lock busy.db 2
run w3 "$VETREL" 3 20000101 20991231 busy.db
expect_status "3 waits for the lock" 0
check "3 after waiting reports the clients" grep -q '^Totals for host \[192.168.1.11\]' w3.out
wait "$HOLDER"
hold_lock busy.db 7
: >iptables.calls
run w2x "$VETREL" 2 busy.db
expect_status "2 gives up after the wait" 1
check "2 gives up with the lock message" grep -q "^Can't store a capture in database \[busy.db\]: database is locked$" w2x.out
check "2 that gave up ran no iptables" test ! -s iptables.calls
wait "$HOLDER"

finish
