# Command 11 end to end: the database from the schema built into the program,
# without the sqlite3 tool (this script reads the results with it only to
# check them): a new file, a second run, a database of an older set-up
# without its indexes and counter snapshot tables, the files it refuses, and a new database that the
# capture and the reports then use.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
banner() { sed 1d "$1"; }
objects() {
  sqlite3 "$1" "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY type DESC, name"
}
ALL="table|bandwidthusage
table|counter_epoch
table|counter_snapshot
table|dns_log_cursor
table|dnsusage
table|ipv6_neighbours
table|line_kept
table|line_usage
table|traffic_kept
index|bandwidthusage_by_day
index|bandwidthusage_by_host_day
index|dnsusage_by_day
index|dnsusage_by_day_host_site
index|line_usage_by_day"

run new "$VETREL" flags=commandtype=11 flags=database=vetrel.db
expect_status "new database" 0
check "new database: banner first" sh -c "head -1 new.out | grep -q '^vetrel v1\.3\.4 \['"
banner new.out >new.body
expect_text "new database: what was made" new.body "Created table [bandwidthusage]
Created table [dnsusage]
Created table [counter_snapshot]
Created table [counter_epoch]
Created table [dns_log_cursor]
Created table [ipv6_neighbours]
Created table [traffic_kept]
Created table [line_usage]
Created table [line_kept]
Created index [bandwidthusage_by_day] on [bandwidthusage]
Created index [bandwidthusage_by_host_day] on [bandwidthusage]
Created index [dnsusage_by_day_host_site] on [dnsusage]
Created index [dnsusage_by_day] on [dnsusage]
Created index [line_usage_by_day] on [line_usage]
Created database [vetrel.db] with 9 tables and 5 indexes
"
check "new database: nothing on stderr" test ! -s new.err
check "new database: the schema's tables and indexes" test "$(objects vetrel.db)" = "$ALL"

cp vetrel.db before.db
run again "$VETREL" 11 vetrel.db
expect_status "second run" 0
banner again.out >again.body
expect_text "second run: nothing to do" again.body "Database [vetrel.db] has every table and index already: nothing changed
"
check "second run: the file as it was" cmp -s vetrel.db before.db

# A database made before the indexes, the counter snapshot and the lookup
# counts existed: the rows stay, the indexes, the snapshot tables, the count
# column and the cursor table come; the counts of the rows already there
# read NULL (unknown).
sqlite3 old.db "CREATE TABLE bandwidthusage (log_datetime TEXT NOT NULL, host TEXT NOT NULL,
  in_mb REAL NOT NULL DEFAULT 0, out_mb REAL NOT NULL DEFAULT 0, mac TEXT NOT NULL DEFAULT '');
  CREATE TABLE dnsusage (timestamp TEXT NOT NULL, website TEXT NOT NULL, host TEXT NOT NULL,
  datestamp TEXT NOT NULL);
  INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-20 10:00:00', '10.0.0.1', 1048576, 0, '');
  INSERT INTO dnsusage VALUES ('2026-12-20 10:00:00', 'a.test', '10.0.0.1', '2026-12-20 00:00:00');"
run old "$VETREL" flags=commandtype=11 flags=database=old.db
expect_status "older database" 0
banner old.out >old.body
expect_text "older database: the tables, columns and indexes it lacked" old.body "Created table [counter_snapshot]
Created table [counter_epoch]
Created table [dns_log_cursor]
Created table [ipv6_neighbours]
Created table [traffic_kept]
Created table [line_usage]
Created table [line_kept]
Added column [in6_bytes] to table [bandwidthusage]
Added column [out6_bytes] to table [bandwidthusage]
Added column [lookups] to table [dnsusage]
Created index [bandwidthusage_by_day] on [bandwidthusage]
Created index [bandwidthusage_by_host_day] on [bandwidthusage]
Created index [dnsusage_by_day_host_site] on [dnsusage]
Created index [dnsusage_by_day] on [dnsusage]
Created index [line_usage_by_day] on [line_usage]
Database [old.db] now has every table and index (7 tables and 5 indexes added)
Columns added: 3
"
check "older database: every table and index" test "$(objects old.db)" = "$ALL"
check "older database: its rows" test "$(sqlite3 old.db 'SELECT host, in_mb FROM bandwidthusage')" = "10.0.0.1|1048576.0"
check "older database: old counts unknown" test "$(sqlite3 old.db 'SELECT website, quote(lookups) FROM dnsusage')" = "a.test|NULL"

# A database of the set-up before the lookup index began with the day: the
# new index comes, the old one goes.
cp vetrel.db oldindex.db
sqlite3 oldindex.db "DROP INDEX dnsusage_by_day_host_site;
  CREATE INDEX dnsusage_by_host_day_site ON dnsusage (host, datestamp, website);
  INSERT INTO dnsusage VALUES ('2026-12-20 10:00:00', 'a.test', '10.0.0.1', '2026-12-20 00:00:00', 3);"
run oldindex "$VETREL" flags=commandtype=11 flags=database=oldindex.db
expect_status "older lookup index" 0
banner oldindex.out >oldindex.body
expect_text "older lookup index: replaced" oldindex.body "Created index [dnsusage_by_day_host_site] on [dnsusage]
Dropped index [dnsusage_by_host_day_site] of an earlier version
Database [oldindex.db] now has every table and index (0 tables and 1 indexes added)
"
check "older lookup index: every table and index" test "$(objects oldindex.db)" = "$ALL"
check "older lookup index: its rows" test "$(sqlite3 oldindex.db 'SELECT website, lookups FROM dnsusage')" = "a.test|3"

# Refused, changing nothing: status 1, the reason on stderr.
printf 'Dec 20 21:18:00 dnsmasq[812]: query[A] a.test from 10.0.0.1\n' >messages
sqlite3 other.db "CREATE TABLE accounts (id INTEGER, name TEXT)"
sqlite3 short.db "CREATE TABLE bandwidthusage (log_datetime TEXT, host TEXT)"
mkdir folder.db
for case in "messages|is not an SQLite database" "other.db|holds tables vetrel does not use (accounts)" \
            "short.db|has a table bandwidthusage without the column in_mb" "folder.db|is not a file"; do
  file=${case%%|*} why=${case#*|}
  [ -d "$file" ] || cp "$file" "$file.before"
  run refused "$VETREL" 11 "$file"
  expect_status "refused $file" 1
  expect_text "refused $file: the reason" refused.err "vetrel: $file $why: nothing changed
"
  [ -d "$file" ] || check "refused $file: unchanged" cmp -s "$file" "$file.before"
done
run nofile "$VETREL" 11
expect_status "no file named" 1
expect_text "no file named: the reason" nofile.err "vetrel: the database setup needs the file: flags=database=FILE
"
run nofolder "$VETREL" 11 missing/vetrel.db
expect_status "missing folder" 1
check "missing folder: said so" grep -q "^Can't open database: " nofolder.out
check "missing folder: not made" test ! -e missing

# The capture and the reports work on a database made this way.
cat >iptables <<EOT
#!/bin/sh
case "\$1" in -L) cat <<'LIST'
Chain vetrel-traffic-all (1 references)
    pkts      bytes target     prot opt in     out     source               destination
       1    2097152            all  --  *      *       0.0.0.0/0            192.168.1.10
       1    1048576            all  --  *      *       192.168.1.10         0.0.0.0/0
LIST
esac
EOT
chmod +x iptables
at_time "2026-12-20 10:00:00" run cap "$VETREL" flags=commandtype=2 flags=database=vetrel.db \
  "flags=iptables-get-stats-cmd=./iptables -L" "flags=iptables-clear-stats-cmd=true"
expect_status "capture into the new database" 0
at_time "2026-12-20 10:05:00" run rep "$VETREL" 3 20261220 20261220 vetrel.db
expect_status "report from the new database" 0
check "report from the new database: the client" \
  grep -q "^Totals for host \[192.168.1.10\]	Incoming \[2.00 MB\]	Outgoing \[1.00 MB\]" rep.out
finish
