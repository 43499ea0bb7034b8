#!/bin/bash
# DNS lookup statistics end to end: command 8 imports a system log with the
# forwarder's query lines (lists, two files, re-import, purge), commands 9 and
# 10 report them, all on real database files with a frozen clock.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"

FIX=$VETREL_SOURCE_DIR/tests/fixtures/dns
EXP=$VETREL_SOURCE_DIR/tests/e2e/expected
NOW="2026-12-20 22:00:00"
# The logs are read under relative names, so that the output holds no path
# of the source folder.
cp "$FIX/messages" "$FIX/messages.0" .

rows() {
  sqlite3 "$1" "SELECT timestamp, website, host, datestamp FROM dnsusage ORDER BY datestamp, host, website;"
}
# Standard output without the banner, whose build stamp changes per build.
body() { sed '1d' "$1"; }

import() {  # import PREFIX DATABASE [more options...]
  local prefix=$1 db=$2; shift 2
  run "$prefix" at_time "$NOW" "$VETREL" flags=commandtype=8 "flags=database=$db" \
    "flags=dnslogfile=messages.0,no-such-log,messages" \
    flags=dnsignorehosts=127.0.0.1 "flags=dnsignorewebsites=*ads.test" \
    flags=dnscombinewebsites=site.test "$@"
}

# Two files (and one missing) with the three lists.
make_db dns.db
import import dns.db
expect_status "import exit status" 0
body import.out >import.body
expect_file "import output" import.body "$EXP/dns_import.out"
rows dns.db >rows.txt
expect_file "imported rows" rows.txt "$EXP/dns_rows.txt"
expect_text "the missing log is named on standard error" import.err \
  "vetrel: the DNS log [no-such-log] cannot be read: No such file or directory
"

# The same files again change nothing.
import again dns.db
expect_status "re-import exit status" 0
check "re-import reports 0 rows for both files" \
  [ "$(grep -c '^\*NOTE: Total rows inserted = 0$' again.out)" = 2 ]
rows dns.db >rows-again.txt
expect_file "rows after re-import" rows-again.txt "$EXP/dns_rows.txt"

# Positional form, no lists: the router's own lookups and ad names stay.
make_db positional.db
run positional at_time "$NOW" "$VETREL" 8 positional.db messages
expect_status "positional import exit status" 0
check "positional import stores every lookup" grep -qx '\*NOTE: Total rows inserted = 6' positional.out
check "positional import keeps the router's lookups" \
  [ "$(sqlite3 positional.db "SELECT COUNT(*) FROM dnsusage WHERE host = '127.0.0.1';")" = 1 ]

# Usage error.
run usage "$VETREL" 8
expect_status "usage exit status" 1
body usage.out >usage.body
expect_text "usage line" usage.body "calling mainInsertDnsQueries...
Usage: $VETREL 8 DATABASE LOGFILE
"

# No log of the list can be read: the run fails.
mkdir -p a-folder
run unread at_time "$NOW" "$VETREL" flags=commandtype=8 flags=database=dns.db \
  flags=dnslogfile=no-such-log,a-folder
expect_status "unreadable logs exit status" 1
expect_text "unreadable logs on standard error" unread.err \
  "vetrel: the DNS log [no-such-log] cannot be read: No such file or directory
vetrel: the DNS log [a-folder] cannot be read: Is a directory
vetrel: none of the DNS log files could be read
"
check "a folder is not opened" [ "$(grep -c '^file opened' unread.out)" = 0 ]

# A month the date conversion rejects is reported between the progress
# lines of the lines before and after it, in one stream as in a cron mail.
make_db order.db
printf '%s\n' \
  'Dec 20 10:00:00 router dnsmasq[812]: query[A] first.test from 192.168.1.10' \
  'Dex 20 10:00:01 router dnsmasq[812]: query[A] second.test from 192.168.1.10' \
  'Dec 20 10:00:02 router dnsmasq[812]: query[A] third.test from 192.168.1.10' >order.log
at_time "$NOW" "$VETREL" 8 order.db order.log >order.out 2>&1
grep -n -e '^Processing host' -e 'getDateTimeValue' order.out | cut -d: -f2- | cut -c1-40 >order.seq
expect_text "diagnostics stay in order with the progress lines" order.seq "Processing host [192.168.1.10]
[getDateTimeValue] Invalid date conversi
Processing host [192.168.1.10]
Processing host [192.168.1.10]
"

# A December line imported in January keeps its year.
make_db year.db
printf '%s\n' \
  'Dec 31 23:59:00 router dnsmasq[812]: query[A] news.site.test from 192.168.1.10' \
  'Jan  2 07:00:00 router dnsmasq[812]: query[A] news.site.test from 192.168.1.10' >year.log
run year at_time "2027-01-02 08:00:00" "$VETREL" 8 year.db year.log
expect_status "year import exit status" 0
rows year.db >year.rows
expect_text "December lines read in January" year.rows "2026-12-31 23:59:00|news.site.test|192.168.1.10|2026-12-31 00:00:00
2027-01-02 07:00:00|news.site.test|192.168.1.10|2027-01-02 00:00:00
"

# Console report, sorted.
run report at_time "$NOW" "$VETREL" flags=commandtype=9 flags=database=dns.db \
  flags=startdate=20261218 flags=enddate=today flags=sortby=host,website
expect_status "console report exit status" 0
body report.out >report.body
expect_file "console report" report.body "$EXP/dns_report.out"

# HTML report of one day, client shown with its name (none is known here).
run html at_time "$NOW" "$VETREL" flags=commandtype=10 flags=database=dns.db \
  flags=startdate=20261220 flags=enddate=20261220 flags=morehostinfo_append
expect_status "HTML report exit status" 0
expect_file "HTML report" html.out "$EXP/dns_report.html"

# A time range selects by the time of the lookup, both ends included.
run range at_time "$NOW" "$VETREL" flags=commandtype=9 flags=database=dns.db \
  "flags=startdate=20261220 21:19" "flags=enddate=20261220 21:19:41"
check "time range statement" grep -qF "WHERE datetime(timestamp) BETWEEN datetime('2026-12-20 21:19') AND datetime('2026-12-20 21:19:41') ORDER BY timestamp;]" range.out
check "time range rows" [ "$(grep -c '^Host \[' range.out)" = 1 ]
check "time range row" grep -qF "Host [192.168.1.10]	Website [site.test]	Timestamp [2026-12-20 21:19:41]" range.out

# The filter is a condition, and only one statement runs.
run filter at_time "$NOW" "$VETREL" flags=commandtype=9 flags=database=dns.db \
  flags=startdate=20261201 flags=enddate=today "flags=filterby=website LIKE '%stream%'"
check "filtered rows" [ "$(grep -c '^Host \[192.168.1.11\]	Website \[video.stream.test\]' filter.out)" = 2 ]
check "filter keeps other names out" [ "$(grep -c '^Host \[' filter.out)" = 2 ]
run inject at_time "$NOW" "$VETREL" flags=commandtype=9 flags=database=dns.db \
  flags=startdate=20261201 flags=enddate=today "flags=filterby=1=1; DROP TABLE dnsusage"
expect_status "refused filter exit status" 1
check "refused filter is named on stderr" grep -q 'only one statement is allowed in a query' inject.err
check "second statement refused" grep -qx 'SQL error: only one statement is allowed in a query' inject.out
check "report end still printed" grep -q '^Elapsed time to generate stats: 0.00$' inject.out
check "table kept" [ "$(sqlite3 dns.db 'SELECT COUNT(*) FROM dnsusage;')" = 6 ]

# An explicitly empty log list purges only (the nightly purge line); with
# the option absent the usage line stays.
make_db only.db
import only-import only.db
run only at_time "$NOW" "$VETREL" flags=commandtype=8 flags=database=only.db flags=dnslogfile= \
  flags=purgeoldrecords=1
expect_status "purge-only exit status" 0
check "purge-only reads no log" bash -c '! grep -q "^Processing file" only.out'
check "purge-only goes from the lead line to the purge" \
  [ "$(sed -n '2,3p' only.out)" = "calling mainInsertDnsQueries...
calling deleteDnsStatsFromSqlite to PURGE old records with date range [19700101] - [20261219]" ]
check "purge-only statement" grep -qxF "Delete SQL [DELETE FROM dnsusage WHERE date(datestamp) BETWEEN date('1970-01-01') AND date('2026-12-19');]" only.out
check "purge-only count" grep -qxF 'Total old rows deleted: [4]' only.out
expect_text "purge-only has no diagnostics" only.err ""
sqlite3 only.db "SELECT DISTINCT datestamp FROM dnsusage;" >only.days
expect_text "purge-only keeps the last day" only.days "2026-12-20 00:00:00
"
run only-nolist at_time "$NOW" "$VETREL" flags=commandtype=8 flags=database=only.db \
  flags=purgeoldrecords=1
expect_status "no log list exit status" 1
body only-nolist.out >only-nolist.body
expect_text "no log list prints the usage line" only-nolist.body "calling mainInsertDnsQueries...
Usage: $VETREL 8 DATABASE LOGFILE
"
run only-nopurge at_time "$NOW" "$VETREL" flags=commandtype=8 flags=database=only.db flags=dnslogfile=
expect_status "empty log list without a purge exit status" 0
body only-nopurge.out >only-nopurge.body
expect_text "empty log list without a purge does nothing" only-nopurge.body "calling mainInsertDnsQueries...
"

# Import with a purge of everything older than one day.
import purge dns.db flags=purgeoldrecords=1
expect_status "purge exit status" 0
check "purge range line" grep -qxF 'calling deleteDnsStatsFromSqlite to PURGE old records with date range [19700101] - [20261219]' purge.out
check "purge statement" grep -qxF "Delete SQL [DELETE FROM dnsusage WHERE date(datestamp) BETWEEN date('1970-01-01') AND date('2026-12-19');]" purge.out
check "purge shrink check" grep -q '^Records Deleted \[4\] check to shrink database = \[[01]\]\.\.\.$' purge.out
check "purge count" grep -qxF 'Total old rows deleted: [4]' purge.out
sqlite3 dns.db "SELECT DISTINCT datestamp FROM dnsusage;" >purge.days
expect_text "only the last day is kept" purge.days "2026-12-20 00:00:00
"

finish
