#!/bin/bash
# The views and the machine-readable forms end to end, on real database
# files with a frozen clock: every JSON and CSV output is read back and
# compared with the console report of the same figures; billing months across
# a month end, a year end and short months; the quota check's statuses; top
# sites; hostile host texts and sites (quotes, commas, line ends, non-ASCII,
# bytes that are not UTF-8, control characters) that must still give valid
# JSON and CSV.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
CHECK="python3 $VETREL_SOURCE_DIR/tests/e2e/views_check.py"
command -v jq >/dev/null || { fail "jq is needed (scripts/deps.sh test installs it)"; finish; }
MB=1048576
NOW="2010-02-05 12:00:00"
vt() { at_time "$NOW" "$VETREL" "$@"; }

# normalised PREFIX MODE: PREFIX.out read back by the checker into PREFIX.MODE
normalised() { $CHECK "$2" "$1.out" >"$1.$2" 2>"$1.$2.err" || fail "$1 $2: $(tail -1 "$1.$2.err")"; }
# valid PREFIX json|csv: python and jq (for JSON) read it.
valid() {
  if [ "$2" = json ]; then
    check "$1: python3 -m json.tool reads it" python3 -m json.tool "$1.out" /dev/null
    check "$1: jq reads it" jqtrue . "$1.out"
  fi
  check "$1: read back as $2" $CHECK "$2-valid" "$1.out"
}
jqtrue() { jq -e "$1" "$2" >/dev/null; }  # jqtrue FILTER FILE
same() {  # same DESCRIPTION FILE_A FILE_B, both non-empty
  check "$1 (not empty)" test -s "$2"
  expect_file "$1" "$2" "$3"
}

make_db v.db
sqlite3 v.db <<SQL
INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb) VALUES
 ('2009-12-20 10:00:00', '192.168.1.10', 1000000, 20000),
 ('2009-12-24 23:59:59', '192.168.1.10', $((3 * MB)), 1),
 ('2009-12-25 00:00:00', '192.168.1.10', $((5 * MB)), $((2 * MB))),
 ('2009-12-31 12:00:00', '192.168.1.11', $((7 * MB + 1)), 3),
 ('2010-01-01 00:30:00', '192.168.1.11', $((2 * MB)), $MB),
 ('2010-01-24 23:00:00', '127.0.0.1', 123456789, 987654),
 ('2010-01-25 01:00:00', '127.0.0.1', 1, 1),
 ('2010-01-26 08:00:00', '192.168.1.10', $((40 * MB)), $((10 * MB + 1))),
 ('2011-01-30 12:00:00', '192.168.1.12', 100, 1),
 ('2011-01-31 12:00:00', '192.168.1.12', 200, 2),
 ('2011-02-27 12:00:00', '192.168.1.12', 300, 3),
 ('2011-02-28 12:00:00', '192.168.1.12', 400, 4),
 ('2011-03-30 12:00:00', '192.168.1.12', 500, 5),
 ('2011-03-31 12:00:00', '192.168.1.12', 600, 6),
 ('2011-04-30 12:00:00', '192.168.1.12', 700, 7);
-- Hostile host texts, at most 19 bytes (the reports' host column), made
-- from bytes so that nothing is lost on the way in: q",uo,te; new LF line;
-- café.lan; bad, a byte that is no UTF-8, a control character, a tab; <b>&'
INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb)
 SELECT '2010-01-02 10:00:00', h, 4096 * length(h), 17 FROM (
  SELECT CAST(X'71222C756F2C7465' AS TEXT) AS h UNION ALL SELECT CAST(X'6E65770A6C696E65' AS TEXT)
  UNION ALL SELECT CAST(X'636166C3A92E6C616E' AS TEXT) UNION ALL SELECT CAST(X'626164FF0109' AS TEXT)
  UNION ALL SELECT CAST(X'3C623E2627' AS TEXT));
INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES
 ('2010-01-01 10:00:01', 'www.a.test', '192.168.1.10', '2010-01-01 00:00:00'),
 ('2010-01-02 11:00:00', 'www.a.test', '192.168.1.10', '2010-01-02 00:00:00'),
 ('2010-01-03 09:00:00', 'www.a.test', '192.168.1.10', '2010-01-03 00:00:00'),
 ('2010-01-02 12:00:00', 'www.b.test', '192.168.1.10', '2010-01-02 00:00:00'),
 ('2010-01-02 13:00:00', CAST(X'71222C0A6EC3A9FF01' AS TEXT), '192.168.1.10', '2010-01-02 00:00:00'),
 ('2010-01-03 07:00:00', 'www.b.test', '192.168.1.10', '2010-01-03 00:00:00'),
 ('2010-01-02 14:00:00', 'mail.test', CAST(X'71222C756F2C7465' AS TEXT), '2010-01-02 00:00:00');
-- Counts: www.b.test is looked up most, on fewer days; mail.test was stored
-- before counts were kept.
UPDATE dnsusage SET lookups = CASE website WHEN 'www.a.test' THEN 1 WHEN 'www.b.test' THEN 5
  WHEN 'mail.test' THEN NULL ELSE 2 END;
SQL
check "fixture: five hostile hosts" test "$(sqlite3 v.db "SELECT COUNT(*) FROM bandwidthusage WHERE log_datetime = '2010-01-02 10:00:00'")" = 5

# --- commands 3 and 4: the same figures in every form
R=(flags=startdate=20091220 flags=enddate=20100131 flags=database=v.db)
run r3 vt flags=commandtype=3 "${R[@]}"
run r3j vt flags=commandtype=3 "${R[@]}" flags=format=json
expect_status "3 as JSON" 0
run r3c vt flags=commandtype=3 "${R[@]}" flags=format=CSV
expect_status "3 as CSV" 0
run r4j vt flags=commandtype=4 "${R[@]}" flags=format=json
valid r3j json
valid r3c csv
normalised r3 console-totals
normalised r3j json-totals
normalised r3c csv-totals
same "3: JSON holds the console's figures" r3j.json-totals r3.console-totals
same "3: CSV holds the console's figures" r3c.csv-totals r3.console-totals
expect_file "4 as JSON is 3 as JSON" r4j.out r3j.out
check "JSON: nothing but the document on standard output" test "$(head -c1 r3j.out)" = "{"
check "JSON: the range as ISO dates" jqtrue '.range == {"from": "2009-12-20", "to": "2010-01-31"}' r3j.out
check "JSON: the time it was made" jqtrue '.generated == "2010-02-05T12:00:00+00:00"' r3j.out
check "JSON: a name where one is known, null elsewhere" \
  jqtrue '([.clients[] | select(.host == "127.0.0.1") | .name] == ["localhost"]) and
         ([.clients[] | select(.host == "192.168.1.10") | .name] == [null])' r3j.out
check "JSON: hostile host texts arrive whole" \
  jqtrue '[.clients[].host] | index("q\",uo,te") and index("new\nline") and index("café.lan") and index("bad\ufffd\u0001\t") and index("<b>&'"'"'")' r3j.out
check "JSON: exact bytes" jqtrue '.clients[] | select(.host == "192.168.1.11") | .download == 9437185' r3j.out
check "JSON: totals are the sums" jqtrue '.totals.total == ([.clients[].total] | add)' r3j.out
run r3s vt flags=commandtype=3 "${R[@]}" flags=format=json "flags=sortby=totalMB DESC" "flags=filterby=host LIKE '192.%'"
check "3 as JSON: the report's filter and ordering" \
  jqtrue '[.clients[].host] == ["192.168.1.10", "192.168.1.11"]' r3s.out
run r3t vt flags=commandtype=3 "flags=startdate=20091224 23:00" "flags=enddate=20091225 00:00" flags=database=v.db flags=format=json
check "3 as JSON: a range by time" jqtrue '.range.from == "2009-12-24T23:00:00" and ([.clients[].download] == [8388608])' r3t.out
run r3e vt flags=commandtype=3 "${R[@]}" flags=format=json "flags=filterby=no_such_column = 1"
expect_status "3 as JSON with a bad filter" 1
check "3 as JSON with a bad filter: nothing on standard output" test ! -s r3e.out
check "3 as JSON with a bad filter: the reason on standard error" grep -q 'no such column: no_such_column' r3e.err
run r3x vt flags=commandtype=3 "${R[@]}" flags=format=yaml
expect_status "an unknown format" 1
check "an unknown format is named" grep -q 'flags=format=' r3x.err

# --- command 0 from saved listings
mkdir logs
listing logs/in_20100101100000 5000 0 10.1.1.1 10.1.1.2
listing logs/in_20100101120000 9000 0 10.1.1.1 10.1.1.2
listing logs/out_20100101100000 0 700 10.1.1.1 10.1.1.2
L=(flags=startdate=20100101 flags=enddate=20100101 flags=logfilepath=logs/ flags=logfile-incomingprefix=in_ flags=logfile-outgoingprefix=out_)
run l0 vt flags=commandtype=0 "${L[@]}"
run l0j vt flags=commandtype=0 "${L[@]}" flags=format=json
expect_status "0 as JSON" 0
run l1c vt flags=commandtype=1 "${L[@]}" flags=format=csv
valid l0j json
normalised l0 console-totals
normalised l0j json-totals
normalised l1c csv-totals
same "0: JSON holds the console's figures" l0j.json-totals l0.console-totals
same "1: CSV holds the console's figures" l1c.csv-totals l0.console-totals
check "0 as JSON: bytes of the counters" jqtrue '[.clients[].download] == [9000, 9000]' l0j.out

# --- commands 9 and 10
D=(flags=startdate=20100101 flags=enddate=20100103 flags=database=v.db)
run d9 vt flags=commandtype=9 "${D[@]}" flags=dnslookups
run d9j vt flags=commandtype=9 "${D[@]}" flags=format=json
expect_status "9 as JSON" 0
run d10c vt flags=commandtype=10 "${D[@]}" flags=format=csv
valid d9j json
valid d10c csv
normalised d9 console-dns
normalised d9j json-dns
normalised d10c csv-dns
sort d9.console-dns >d9.sorted
sort d9j.json-dns >d9j.sorted
sort d10c.csv-dns >d10c.sorted
same "9: JSON holds the console's lookups" d9j.sorted d9.sorted
same "10: CSV holds the console's lookups" d10c.sorted d9.sorted
check "9 as JSON: per client and day" \
  jqtrue '.clients[] | select(.host == "192.168.1.10") | [.days[].day] == ["2010-01-01", "2010-01-02", "2010-01-03"]' d9j.out
check "9 as JSON: a hostile site arrives whole" \
  jqtrue '[.clients[].days[].sites[].site] | index("q\",\nné\ufffd\u0001")' d9j.out

# --- view 11: per day
V=(flags=startdate=20091220 flags=enddate=20100131 flags=database=v.db)
run v12 vt flags=commandtype=12 "${V[@]}"
expect_status "12" 0
run v12j vt flags=commandtype=12 "${V[@]}" flags=format=json
run v12c vt flags=commandtype=12 "${V[@]}" flags=format=csv
run v12h vt flags=commandtype=12 "${V[@]}" flags=format=html
valid v12j json
valid v12c csv
normalised v12 console-days
normalised v12j json-days
normalised v12c csv-days
same "12: JSON holds the console's figures" v12j.json-days v12.console-days
same "12: CSV holds the console's figures" v12c.csv-days v12.console-days
check "12: the console starts with the separator" test "$(head -1 v12.out)" = "$(printf '%101s' | tr ' ' '=')"
check "12: one row per client and day" test "$(jq '.rows | length' v12j.out)" = 13
# Per client, the days add up to the report of command 3 over the same range.
jq -r '[.rows[] | {host, download, upload}] | group_by(.host)[] | "\(.[0].host|@json)|\(map(.download)|add)|\(map(.upload)|add)"' v12j.out | sort >v12.sums
$CHECK bytes-totals r3j.out | sort >r3.sums
same "12: the days of each client add up to command 3" v12.sums r3.sums
check "12 as HTML: escaped hosts, no markup from them" grep -q '<td class="rtitle">&lt;b&gt;&amp;&#39;</td>' v12h.out
check "12 as HTML: one line" test "$(grep -c '' v12h.out)" -le 2

# The day tags of a page over the database (command 4) show view 12's figures.
cat >days.html <<'TPL'
<#START_DAYS>day <#DAY_DATE>
<#START_DAY_HOSTS><#DAY_DATE>|<#DAY_HOST_IP>|<#DAY_HOST_BYTES>
<#END_DAY_HOSTS><#END_DAYS>
TPL
F="flags=filterby=host LIKE '192.%' OR host = '127.0.0.1'"
run p4 vt flags=commandtype=4 "${V[@]}" "$F" "flags=usehtmltemplate=$PWD/days.html"
run p12 vt flags=commandtype=12 "${V[@]}" "$F" flags=format=json
grep '|' p4.out | sort >p4.days
jq -r '.rows[] | "\(.day)|\(.host)|\(.total)"' p12.out | sort >p12.days
same "4 with day tags: the days of view 12" p4.days p12.days
check "4 with day tags: all 43 days of the range" test "$(grep -c '^day 20' p4.out)" = 43

# --- view 12: billing months across a month end and a year end
run v13 vt flags=commandtype=13 flags=startdate=20091201 flags=enddate=20100228 flags=database=v.db flags=billingday=25
expect_status "13" 0
run v13j vt flags=commandtype=13 flags=startdate=20091201 flags=enddate=20100228 flags=database=v.db flags=billingday=25 flags=format=json
run v13c vt flags=commandtype=13 flags=startdate=20091201 flags=enddate=20100228 flags=database=v.db flags=billingday=25 flags=format=csv
valid v13j json
normalised v13 console-days
normalised v13j json-months
normalised v13c csv-months
same "13: JSON holds the console's figures" v13j.json-months v13.console-days
same "13: CSV holds the console's figures" v13c.csv-months v13.console-days
jq -r '.rows[] | "\(.month_start) \(.month_end) \(.host|@json)"' v13j.out | grep '192.168.1.1[01]\|127' >v13.months
expect_text "13: billing day 25 across the year end" v13.months \
'2009-11-25 2009-12-24 "192.168.1.10"
2009-12-25 2010-01-24 "127.0.0.1"
2009-12-25 2010-01-24 "192.168.1.10"
2009-12-25 2010-01-24 "192.168.1.11"
2010-01-25 2010-02-24 "127.0.0.1"
2010-01-25 2010-02-24 "192.168.1.10"
'
# Each month's figures are command 3's over the days of that month inside
# the range.
: >v13.expected
while read -r first last; do
  from=$(( ${first//-/} < 20091201 ? 20091201 : ${first//-/} ))
  to=$(( ${last//-/} > 20100228 ? 20100228 : ${last//-/} ))
  at_time "$NOW" "$VETREL" flags=commandtype=3 flags=startdate=$from flags=enddate=$to flags=database=v.db flags=format=json >m.out
  $CHECK bytes-totals m.out | sed "s/^/$first|$last|/" >>v13.expected
done < <(jq -r '.rows[] | "\(.month_start) \(.month_end)"' v13j.out | sort -u)
sort v13.expected >v13.expected.sorted
$CHECK bytes-months v13j.out | sort >v13.actual.sorted
same "13: each billing month holds command 3's figures of its days" v13.actual.sorted v13.expected.sorted

# Billing day 31: short months start on their last day, a leap-less February.
run v13f vt flags=commandtype=13 flags=startdate=20110101 flags=enddate=20110531 flags=database=v.db flags=billingday=31 flags=format=json
expect_text "13: billing day 31 in short months" <(jq -r '.rows[] | "\(.month_start)..\(.month_end) \(.download)"' v13f.out) \
'2010-12-31..2011-01-30 100
2011-01-31..2011-02-27 500
2011-02-28..2011-03-30 900
2011-03-31..2011-04-29 600
2011-04-30..2011-05-30 700
'
# The billing day of a bw_startday= start date; no dates: the billing month so far.
run v13k at_time "2010-01-30 12:00:00" "$VETREL" flags=commandtype=13 flags=startdate=bw_startday=25 flags=database=v.db flags=format=json
check "13: the billing day of a bw_startday= start" jqtrue '.billing_day == 25 and .range.from == "2010-01-25" and .range.to == "2010-01-30" and ([.rows[].month_start] | unique) == ["2010-01-25"]' v13k.out
run v13n at_time "2010-01-30 12:00:00" "$VETREL" flags=commandtype=13 flags=billingday=25 flags=database=v.db flags=format=json
expect_file "13: flags=billingday= without dates is the billing month so far" v13n.out v13k.out
run v13b vt flags=commandtype=13 "${V[@]}" flags=billingday=32
expect_status "13 with billing day 32" 1

# --- view 13: the quota check over the billing month so far (2010-01-25..30:
# 127.0.0.1 2 bytes, 192.168.1.10 50 MB and 1 byte)
quota() {  # quota PREFIX STATUS OPTIONS...: runs the check on 30 January 2010
  local prefix=$1 status=$2; shift 2
  run "$prefix" at_time "2010-01-30 12:00:00" "$VETREL" flags=commandtype=14 "$@" flags=database=v.db flags=billingday=25
  expect_status "14 $prefix" "$status"
}
quota under 0 flags=quota=1GB flags=clientquota=100MB
expect_text "14 under: only the count" under.out \
"Quota check v1.3.4 from: 20100125 to 20100130 - last update: 2010-01-30 12:00:00
Quota check: 0 over, 0 near, 3 under (near from 90 %)
"
quota near 3 flags=quota=55MB flags=clientquota=1GB
check "14 near: the line is named" grep -q $'^NEAR\tAll hosts\tUsed \\[50.00 MB\\]\tLimit \\[55.00 MB\\]\t\\[90.9 %\\]$' near.out
quota over 2 flags=quota=1GB flags=clientquota=50MB flags=quotanear=50 flags=readableunits
check "14 over: the client is named" grep -q $'^OVER\tHost \\[192.168.1.10\\]\tUsed \\[50.00 MB\\]\tLimit \\[50.00 MB\\]' over.out
check "14 over: 50 MB and 2 bytes against 50 MB" grep -q '^Quota check: 1 over, 0 near, 2 under (near from 50 %)$' over.out
quota overj 2 flags=clientquota=50MB flags=format=json
valid overj json
expect_text "14 as JSON: every check" <($CHECK json-quota overj.out) \
'over
client|"127.0.0.1"|2|52428800|under
client|"192.168.1.10"|52428801|52428800|over
'
quota overc 2 flags=clientquota=50MB flags=format=csv
expect_text "14 as CSV: every check" <($CHECK csv-quota overc.out) \
'client|"127.0.0.1"|2|52428800|under
client|"192.168.1.10"|52428801|52428800|over
'
quota nolimit 1
check "14 without a limit says so" grep -q 'flags=quota=' nolimit.err
quota badlimit 1 flags=quota=5PB
check "14 with a limit that does not read names it" grep -q 'flags=quota=5PB' badlimit.err
quota badnear 1 flags=quota=1GB flags=quotanear=0
quota badfilter 1 flags=quota=1GB "flags=filterby=nope = 1"
quota nodb 1 flags=quota=1GB flags=database=/nonexistent/dir/v.db

# --- view 14: top sites
T=(flags=startdate=20100101 flags=enddate=20100103 flags=database=v.db)
run t15 vt flags=commandtype=15 "${T[@]}" flags=top=2
expect_status "15" 0
run t15j vt flags=commandtype=15 "${T[@]}" flags=top=2 flags=format=json
run t15c vt flags=commandtype=15 "${T[@]}" flags=top=2 flags=format=csv
valid t15j json
valid t15c csv
expect_text "15 as JSON: sites by lookups, then days" <($CHECK json-top t15j.out) \
'"192.168.1.10"|1|"www.b.test"|2|10
"192.168.1.10"|2|"www.a.test"|3|3
"q\",uo,te"|1|"mail.test"|1|unknown
'
expect_file "15 as CSV: the same" <($CHECK csv-top t15c.out) <($CHECK json-top t15j.out)
check "15 console: rank, days and lookups" grep -q $'^Host \\[192.168.1.10\\]\tRank \\[2\\]\tWebsite \\[www.a.test\\]\tDays \\[3\\]\tLatest \\[2010-01-03 09:00:00\\]\tLookups \\[3\\]$' t15.out
run t15x vt flags=commandtype=15 "${T[@]}" flags=top=0
expect_status "15 with top 0" 1

# --- readable units in the reports; the default stays megabytes
run r3u vt flags=commandtype=3 "${R[@]}" flags=readableunits
check "readable units: 117.74 MB stays MB" grep -q $'^Totals for host \\[127.0.0.1\\]\tIncoming \\[117.74 MB\\]\tOutgoing \\[964.51 KB\\]\tTotal \\[118.68 MB\\]$' r3u.out
check "readable units: the default is unchanged" grep -q $'^Totals for host \\[127.0.0.1\\]\tIncoming \\[117.74 MB\\]\tOutgoing \\[0.94 MB\\]\tTotal \\[118.68 MB\\]$' r3.out
make_db cap.db
listing cap.txt 3221225472 1536 10.9.9.9
run c2 "$VETREL" flags=commandtype=2 flags=database=cap.db "flags=iptables-get-stats-cmd=cat $PWD/cap.txt" \
  flags=iptables-clear-stats-cmd=true flags=readableunits
check "readable units: the capture's summary" grep -q $'^Totals for host \\[10.9.9.9\\]\tIncoming \\[3.00 GB\\]\tOutgoing \\[1.50 KB\\]\tTotal \\[3.00 GB\\]$' c2.out
finish
