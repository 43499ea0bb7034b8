#!/bin/bash
# Runs from cron and web scripts see only the exit status and standard
# error, so every failure must show there: mistyped options, numbers,
# command types and dates that do not read, ranges that end before they
# start, databases that are missing or broken, failed queries, purges,
# shrinks and imports, and templates that cannot be read. Each case of the
# table gives its exit status, a pattern its standard error must match, a
# pattern for standard output, and the arguments; no case may change,
# create or remove any file of the work folder.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
FIXTURES=$VETREL_SOURCE_DIR/tests/fixtures
NOW="2026-12-19 12:00:00"

# Fake iptables and df: a listing with one client, a file system with room.
mkdir bin out
cat >bin/iptables <<EOF
#!/bin/sh
case "\$1" in -L) cat "$FIXTURES/listings/real_vnx.txt";; esac
EOF
cat >bin/df <<'EOF'
#!/bin/sh
echo 'Filesystem     1K-blocks  Used Available Use% Mounted on'
echo '/dev/mtdblock4     32768  1024     31744   4% /jffs'
EOF
chmod +x bin/iptables bin/df
export PATH="$PWD/bin:$PATH"
ln -s "$VETREL" vetrel

# A database with three clients, two of them on the frozen day.
make_db x.db
sqlite3 x.db "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES
  ('2026-12-18 23:00:00','10.0.0.3',1048576,0,''),
  ('2026-12-19 00:00:00','10.0.0.1',1048576,0,''),
  ('2026-12-19 10:00:00','10.0.0.2',2097152,1048576,'');
  INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES ('2026-12-19 10:00:00','a.test','10.0.0.1','2026-12-19 00:00:00');"
make_db imp.db
sqlite3 notables.db "CREATE TABLE other (a);"
echo "this file holds no database at all, only a line of text" >notadb.db
mkdir tpldir logs empty
cat >page.html <<'EOF'
<title>Usage <#VETREL_FILTER_START> - <#VETREL_FILTER_END></title>
<#START_DETAIL><#HOST_IP> <#HOST_DL><#END_DETAIL>
EOF
cp "$FIXTURES/listings/real_vnx.txt" logs/in_20261219100000
cp "$FIXTURES/listings/real_zeroed_vnx.txt" logs/out_20261219100000
: >dns.log
long_filter="host<>'$(printf 'a%.0s' $(seq 1 1001))'"        # 1009 characters
longer_filter="host<>'$(printf 'a%.0s' $(seq 1 1015))'"      # 1023 characters

# Every file of the work folder but the case outputs and the fakes, with
# its checksum; a database by its content (a shrink may rewrite the file
# without changing a row).
snapshot() {
  find . -path ./out -prune -o -path ./bin -prune -o -print | LC_ALL=C sort | while read -r f; do
    if [ ! -f "$f" ]; then echo "dir $f"; continue; fi
    case "$f" in
      *.db) sum=$({ sqlite3 "$f" .dump 2>/dev/null || cat "$f"; } | md5sum | cut -d' ' -f1) ;;
      *) sum=$(md5sum <"$f" | cut -d' ' -f1) ;;
    esac
    printf '%s %s\n' "$sum" "$f"
  done
}
BANNER='vetrel v1\.3\.4 \[.*\] \(bandwidth and DNS usage monitor\)'

# A row: status | stderr pattern | stdout pattern | arguments (shell words).
# stderr: grep -E pattern it must match; empty: stderr must be empty.
# stdout: grep -E pattern it must match; !pattern: must not match;
#         EMPTY: nothing at all; BANNER: the version banner alone (commands
#         that print it do so before they read their values); empty: not
#         looked at.
run_cases() {
  local status err outpat args n=0
  while IFS='|' read -r status err outpat args; do
    case "$status" in ''|'#'*) continue ;; esac
    n=$((n + 1))
    local what="[$args]" failures_before=$TEST_FAILURES
    snapshot >out/before
    eval "at_time \"\$NOW\" run out/case ./vetrel $args" </dev/null
    expect_status "$what" "$status"
    if [ -z "$err" ]; then
      check "$what writes nothing to stderr" test ! -s out/case.err
    else
      check "$what stderr matches /$err/" grep -Eq -- "$err" out/case.err
    fi
    case "$outpat" in
      '') ;;
      EMPTY) check "$what prints nothing" test ! -s out/case.out ;;
      BANNER) check "$what prints the banner only" grep -Eqx "$BANNER" out/case.out ;;
      '!'*) check "$what stdout has no /${outpat#!}/" bash -c '! grep -Eq -- "$1" "$2"' _ "${outpat#!}" out/case.out ;;
      *) check "$what stdout matches /$outpat/" grep -Eq -- "$outpat" out/case.out ;;
    esac
    snapshot >out/after
    check "$what leaves the work folder unchanged" cmp -s out/before out/after
    if [ "$TEST_FAILURES" != "$failures_before" ]; then
      echo "  status $RUN_STATUS; stderr:"; head -c 600 out/case.err | sed 's/^/    /'
      echo "  stdout:"; head -c 600 out/case.out | sed 's/^/    /'
      diff out/before out/after | head -5
    fi
  done
  echo "$n cases"
}

run_cases <<'CASES'
# --- options that are no options are refused before anything runs
1|^vetrel: unknown option \[flags=comandtype=3\]; did you mean flags=commandtype=\?$|EMPTY|flags=comandtype=3 flags=database=x.db
1|unknown option \[FLAGS=CommandTyp=3\].*flags=commandtype=|EMPTY|FLAGS=CommandTyp=3 x.db
1|unknown option \[flags=filterbyy=host\].*flags=filterby=|EMPTY|3 today today x.db flags=filterbyy=host
1|unknown option \[flags=morehostinfo_apend\].*flags=morehostinfo_append|EMPTY|3 today today x.db flags=morehostinfo_apend
1|unknown option \[flags=database\].*flags=database=|EMPTY|7 flags=database
1|unknown option \[flags=xyzzy=1\]$|EMPTY|7 x.db flags=xyzzy=1
1|unknown option \[--database=u\.db\].*flags=database=|EMPTY|--database=u.db 3
1|unknown option \[-x\]$|EMPTY|3 -x today x.db
1|unknown option \[flags=vacum\]|EMPTY|7 x.db flags=purgeoldrecords=1 flags=vacum
1|unknown option \[flags=dnsignorehost=10\.0\.0\.1\].*flags=dnsignorehosts=|EMPTY|8 x.db dns.log flags=dnsignorehost=10.0.0.1
# --- a named option is never read as a positional value
0||Using filter date-range \[20261219\] - \[20261219\]|3 flags=database=x.db
0||Totals for host \[10\.0\.0\.2\]|3 today flags=database=x.db
0||<title>Usage 20261119 - 20261219</title>|flags=commandtype=4 flags=startdate=today-30 flags=database=x.db flags=usehtmltemplate=page.html
0||from: 20261119 to 20261219|4 today-30 flags=database=x.db
# --- a required value that is missing is named
1|flags=database=|BANNER|3 today today
1|flags=database=|EMPTY|4 today today flags=morehostinfo
1|flags=database=|BANNER|5 today today
1|flags=database=|BANNER|7
1|flags=database=|BANNER|7 flags=purgeoldrecords=5
1|flags=database=|BANNER|flags=commandtype=9
1|flags=database=|EMPTY|flags=commandtype=10 flags=startdate=today
1|flags=test-logfile=|BANNER|-1
# --- dates that are no dates
1|start date \[2026-12-1\]|BANNER|3 2026-12-1 today x.db
1|end date \[20261332\]|BANNER|3 today 20261332 x.db
1|start date \[TODAY\]|BANNER|3 TODAY today x.db
1|start date \[20261219 25:00\]|BANNER|3 '20261219 25:00' today x.db
1|end date \[junk\]|BANNER|0 20261201 junk logs/ in_ out_
1|end date \[20261299\]|BANNER|5 20261201 20261299 x.db
1|start date \[yesterday\]|BANNER|flags=commandtype=9 flags=database=x.db flags=startdate=yesterday
1|start date \[<script>x</script>\]|EMPTY|4 '<script>x</script>' today x.db
1|end date \[<b>\]|EMPTY|flags=commandtype=10 flags=database=x.db 'flags=enddate=<b>'
0||Using filter date-range \[20261219\] - \[20261219\]|3 2026-12-19 today x.db
0||Totals for all hosts in filter	Incoming \[3\.00 MB\]	Outgoing \[1\.00 MB\]|flags=commandtype=3 flags=startdate=2026-12-19 flags=database=x.db
0||Totals for all hosts in filter	Incoming \[3\.00 MB\]	Outgoing \[1\.00 MB\]|3 '20261219 00:00' today x.db
0||Totals for all hosts in filter	Incoming \[2\.00 MB\]	Outgoing \[0\.00 MB\]|3 '20261218 23:00' '20261219 00:00' x.db
1|the view needs a database: name it with flags=database=|EMPTY|flags=commandtype=12 flags=startdate=today
1|start date \[junk\]|EMPTY|flags=commandtype=12 flags=database=x.db flags=startdate=junk
1|end date \[2026-13-01\]|EMPTY|flags=commandtype=3 flags=database=x.db flags=enddate=2026-13-01 flags=format=json
0||"from": "2026-12-19"|flags=commandtype=3 flags=database=x.db flags=startdate=2026-12-19 flags=format=json
# --- values that do not read are refused before anything is done: no
#     purge, no capture, no report; the rows stay
1|^vetrel: flags=purgeoldrecords=1,000: the purge age in days is a whole number from 0 to 36500$|BANNER|7 x.db flags=purgeoldrecords=1,000
1|^vetrel: flags=purgeoldrecords=1e3: the purge age|BANNER|7 x.db flags=purgeoldrecords=1e3
1|^vetrel: flags=purgeoldrecords=2\.5: the purge age|BANNER|7 x.db flags=purgeoldrecords=2.5
1|^vetrel: flags=purgeoldrecords=30 days: the purge age|BANNER|7 x.db 'flags=purgeoldrecords=30 days'
1|^vetrel: flags=purgeoldrecords=abc: the purge age|BANNER|7 x.db flags=purgeoldrecords=abc
1|^vetrel: flags=purgeoldrecords=-5: the purge age|BANNER|7 x.db flags=purgeoldrecords=-5
1|^vetrel: flags=purgeoldrecords=0x10: the purge age|BANNER|7 x.db flags=purgeoldrecords=0x10
1|^vetrel: flags=purgeoldrecords=: the purge age|BANNER|7 x.db flags=purgeoldrecords=
1|^vetrel: flags=purgeoldrecords=99999999999999999999: the purge age in days is a whole number from 0 to 36500$|BANNER|7 x.db flags=purgeoldrecords=99999999999999999999
1|^vetrel: flags=purgeoldrecords=30000: 30000 days before today is before 1970-01-01|BANNER|7 x.db flags=purgeoldrecords=30000
1|^vetrel: flags=purgeoldrecords=1,000: the purge age|!Total old rows|2 x.db flags=purgeoldrecords=1,000
1|^vetrel: flags=purgeoldrecords=1,000: the purge age|!Total old rows|8 x.db dns.log flags=purgeoldrecords=1,000
1|^vetrel: flags=commandtype=abc: the command type is a whole number from -1 to 16$|EMPTY|flags=commandtype=abc flags=database=x.db
1|^vetrel: flags=commandtype=: the command type|EMPTY|flags=commandtype= flags=database=x.db
1|^vetrel: flags=commandtype=3x: the command type|EMPTY|flags=commandtype=3x flags=database=x.db
1|^vetrel: \[3x\] at position 1 \(flags=commandtype=\): the command type|EMPTY|3x today today x.db
1|^vetrel: \[33\] at position 1 \(flags=commandtype=\): the command type|EMPTY|33 today today x.db
1|^vetrel: no command type: name it with flags=commandtype=N or give it at position 1|EMPTY|flags=database=x.db flags=purgeoldrecords=1
1|^vetrel: the start date \[today-abc\] \(flags=startdate=\) is not a date|BANNER|3 today-abc today x.db
1|start date \[today-\] |BANNER|3 today- today x.db
1|start date \[today-1x\] |BANNER|3 today-1x today x.db
1|start date \[today\+5\] |BANNER|3 today+5 today x.db
1|start date \[bw_startday=abc\] |BANNER|3 bw_startday=abc today x.db
1|start date \[bw_startday=0\] |BANNER|3 bw_startday=0 today x.db
1|start date \[bw_startday=-5\] |BANNER|3 bw_startday=-5 today x.db
1|start date \[bw_startday=99\] |BANNER|3 bw_startday=99 today x.db
1|start date \[bw_startday=\] |BANNER|3 bw_startday= today x.db
1|start date \[today-1 25:00\] |BANNER|3 'today-1 25:00' today x.db
1|end date \[today-1x\] |EMPTY|flags=commandtype=12 flags=database=x.db flags=enddate=today-1x
1|^vetrel: the start date \[20261219\] \(flags=startdate=\) is after the end date \[20261218\] \(flags=enddate=\)$|BANNER|3 today today-1 x.db
1|is after the end date|EMPTY|4 today today-1 x.db
1|is after the end date \[20261219 09:00\]|BANNER|3 '20261219 10:00' '20261219 09:00' x.db
1|is after the end date|BANNER|5 20261219 20261218 x.db
1|is after the end date|EMPTY|flags=commandtype=10 flags=database=x.db flags=startdate=today flags=enddate=today-1
# --- a time after a keyword is kept
0||Using filter date-range \[20261218 23:30\] - \[20261219\]|3 'today-1 23:30' today x.db
0||Totals for all hosts in filter	Incoming \[4\.00 MB\]	Outgoing \[1\.00 MB\]|3 'today-1 12:00' today x.db
0||Totals for all hosts in filter	Incoming \[3\.00 MB\]	Outgoing \[1\.00 MB\]|3 'today-1 23:30' today x.db
# --- an option the command does not read: one warning line, the run goes on
0|^vetrel: warning: flags=sortby= has no effect on command 7 \(purge and shrink\)$|Closing after shrink|7 x.db flags=sortby=host
1|^vetrel: warning: flags=format= has no effect on command 2 \(live capture\)$|Can't store a capture|2 notables.db flags=format=json
# --- databases that are missing: refused, and no file is created
1|database \[missing\.db\] does not exist|!Totals for all hosts|3 today today missing.db
1|database \[missing\.db\] does not exist|EMPTY|4 today today missing.db
1|database \[missing\.db\] does not exist||5 today today missing.db
1|database \[missing\.db\] does not exist||7 missing.db
1|database \[missing\.db\] does not exist||7 missing.db flags=purgeoldrecords=5
1|database \[missing\.db\] does not exist||8 missing.db flags=dnslogfile= flags=purgeoldrecords=5
1|database \[missing\.db\] does not exist||flags=commandtype=9 flags=database=missing.db
1|database \[missing\.db\] does not exist|EMPTY|flags=commandtype=10 flags=database=missing.db
1|database \[missing\.db\] does not exist|EMPTY|flags=commandtype=12 flags=database=missing.db
1|database \[missing\.db\] does not exist||0 20261201 today logs/ in_ out_ flags=import=missing.db
1|database \[missing\.db\] does not exist||1 20261201 today logs/ in_ out_ flags=import=missing.db
1|database \[tpldir\]||3 today today tpldir
# --- failed queries: the error instead of a report of zero usage
1|no such column: no_such_column|!Totals for all hosts|3 today today x.db flags=filterby=no_such_column=1
1|syntax error|!0\.00 MB|4 today today x.db 'flags=filterby=in_mb >'
1|no such table: bandwidthusage|!Totals for all hosts|3 today today notables.db
1|no such table: bandwidthusage|!0\.00 MB|4 today today notables.db
1|file is not a database|!Totals for all hosts|3 today today notadb.db
1|no such column|SQL error|flags=commandtype=9 flags=database=x.db flags=sortby=nothing_here
1|no such table: dnsusage|SQL error|flags=commandtype=10 flags=database=notables.db
1|file is not a database||flags=commandtype=9 flags=database=notadb.db
# --- failed upkeep
1|file is not a database||7 notadb.db
1|file is not a database||7 notadb.db flags=purgeoldrecords=5
1|no such table: bandwidthusage||7 notables.db flags=purgeoldrecords=5
1|file is not a database||5 today today notadb.db
1|file is not a database||0 20261201 today logs/ in_ out_ flags=import=notadb.db
1|no such table: bandwidthusage||1 20261201 today logs/ in_ out_ flags=import=notables.db
1|file is not a database||8 notadb.db dns.log flags=purgeoldrecords=5
1|file is not a database||8 notadb.db flags=dnslogfile= flags=purgeoldrecords=5
# --- templates that cannot be read
1|template \[missing\.html\]|EMPTY|4 today today x.db flags=usehtmltemplate=missing.html
1|template \[tpldir\]||4 today today x.db flags=usehtmltemplate=tpldir
1|template \[\]|EMPTY|4 today today x.db flags=usehtmltemplate=
1|template \[missing\.html\]|EMPTY|1 20261201 today logs/ in_ out_ flags=import=imp.db flags=usehtmltemplate=missing.html
# --- length checks blame only what the command reads
0||Totals for all hosts|3 today today flags=database=x.db "flags=filterby=$long_filter"
0||Totals for all hosts|3 today today flags=database=x.db flags=sortby=host "flags=filterby=$longer_filter"
CASES

# -h is the help screen, as --help.
run out/h ./vetrel -h
expect_status "-h" 255
run out/help ./vetrel --help
expect_file "-h prints the help screen" out/h.out out/help.out
run out/h3 ./vetrel 3 today today x.db -h
expect_status "-h with a command" 255
expect_file "-h with a command prints the help screen" out/h3.out out/help.out

# A lock that outlasts the wait: the report fails, with status 1, instead of
# showing zero usage.
make_db busy.db
( echo ".timeout 3000"; echo "BEGIN EXCLUSIVE;"; sleep 8; echo "COMMIT;" ) | sqlite3 busy.db &
HOLDER=$!
i=0
while [ $i -lt 100 ] && sqlite3 busy.db "SELECT 1 FROM bandwidthusage LIMIT 1" >/dev/null 2>&1; do
  sleep 0.05; i=$((i + 1))
done
run out/busy4 ./vetrel 4 today today busy.db
expect_status "report on a locked database" 1
check "locked report names the lock" grep -q "database is locked" out/busy4.err
check "locked report shows no zero totals" bash -c '! grep -q "0\.00 MB" out/busy4.out'
wait "$HOLDER"

# A January lookup imported in July under a zone with daylight saving keeps
# its time of day.
make_db berlin.db
echo "Jan 15 10:04:05 dnsmasq[812]: query[A] winter.test from 10.0.0.1" >winter.log
TZ=Europe/Berlin at_time "2026-07-10 12:00:00" run out/berlin ./vetrel 8 berlin.db winter.log
expect_status "winter line imported in summer" 0
expect_text "winter line keeps 10:04:05" <(sqlite3 berlin.db "SELECT timestamp, website FROM dnsusage") \
  "2026-01-15 10:04:05|winter.test
"

finish
