#!/bin/bash
# The metrics of view 12 (flags=format=prometheus) end to end: the text
# exposition format as promtool reads and lints it, with hostile host texts
# and names (quotes, backslashes, line ends, UTF-8, bytes that are no UTF-8,
# a very long host text); the line per interface and its share; the
# counters unchanged by the purge (command 7),
# the compression (command 5) and the database setup (command 11); the
# combinations the front end refuses.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
NOW="2026-03-10 12:00:00"
vt() { at_time "$NOW" "$VETREL" "$@"; }
metrics() { vt flags=commandtype=12 flags=database=m.db flags=format=prometheus "$@"; }

# A dnsmasq lease file gives two clients hostile names.
printf '%s\n' '1900000000 aa:bb:cc:dd:ee:01 192.168.1.10 q"u\o\\te *' \
  '1900000000 aa:bb:cc:dd:ee:02 192.168.1.11 café.lan *' >leases
names="flags=namesources=leases flags=leasefile=$TEST_TMP/leases"

make_db m.db
long=$(printf 'h%.0s' $(seq 1 3000))
sqlite3 m.db <<SQL
INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb, mac, in6_bytes, out6_bytes) VALUES
 ('2026-03-01 10:00:00', '192.168.1.10', 1000, 100, 'aa:bb:cc:dd:ee:01', 300, 30),
 ('2026-03-02 10:00:00', '192.168.1.10', 2000, 200, '', 0, 0),
 ('2026-03-02 10:00:00', '192.168.1.11', 50, 60, '', 0, 0),
 ('2026-03-03 10:00:00', 'unattributed', 7, 8, '', 7, 8),
 ('2026-03-03 10:00:00', '$long', 1, 2, '', 0, 0);
-- q"uo\\te with a line end; café; bad, a byte that is no UTF-8, a tab
INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb)
 SELECT '2026-03-09 23:30:00', h, 11, 12 FROM (
  SELECT CAST(X'7122756F5C5C0A7465' AS TEXT) AS h UNION ALL SELECT CAST(X'636166C3A9' AS TEXT)
  UNION ALL SELECT CAST(X'626164FF09' AS TEXT));
-- The line: two days the purge takes, one it leaves; an interface text with
-- a quote.
INSERT INTO line_usage (log_datetime, interface, in_bytes, out_bytes, attributed) VALUES
 ('2026-03-01 10:00:00', 'vlan2', 4000, 1000, 3000),
 ('2026-03-03 10:00:00', 'vlan2', 1000, 0, 500),
 ('2026-03-03 10:05:00', 'ppp"0', 10, 0, 0),
 ('2026-03-09 23:30:00', 'vlan2', 5000, 1000, 4000);
SQL

run m1 metrics $names
expect_status "metrics" 0
check "metrics: nothing on standard error" test ! -s m1.err
if command -v promtool >/dev/null; then
  run lint promtool check metrics <m1.out
  expect_status "promtool check metrics reads and lints it: $(cat lint.out lint.err)" 0
else
  skip_part "promtool is missing (Debian's prometheus package; scripts/deps.sh test installs it)"
fi
grep -a 'vetrel_download_bytes_total{host="192.168.1.1[01]"' m1.out >m1.clients
expect_text "the named clients, both families" m1.clients \
'vetrel_download_bytes_total{host="192.168.1.10",name="q\"u\\o\\\\te",mac="aa:bb:cc:dd:ee:01",family="ipv4"} 2700
vetrel_download_bytes_total{host="192.168.1.10",name="q\"u\\o\\\\te",mac="aa:bb:cc:dd:ee:01",family="ipv6"} 300
vetrel_download_bytes_total{host="192.168.1.11",name="café.lan",mac="",family="ipv4"} 50
vetrel_download_bytes_total{host="192.168.1.11",name="café.lan",mac="",family="ipv6"} 0
'
check "a host text with a quote, backslashes and a line end" \
  grep -aqF 'vetrel_upload_bytes_total{host="q\"uo\\\\\nte",name="",mac="",family="ipv4"} 12' m1.out
check "a byte that is no UTF-8 becomes U+FFFD" \
  grep -aqF "{host=\"bad$(printf '\357\277\275\t')\"" m1.out
check "the very long host text whole" grep -aqF "{host=\"$long\"" m1.out
grep -a '^vetrel_line_' m1.out >m1.line
expect_text "the line per interface and its share" m1.line \
'vetrel_line_download_bytes_total{interface="ppp\"0"} 10
vetrel_line_download_bytes_total{interface="vlan2"} 10000
vetrel_line_upload_bytes_total{interface="ppp\"0"} 0
vetrel_line_upload_bytes_total{interface="vlan2"} 2000
vetrel_line_attributed_bytes_total{interface="ppp\"0"} 0
vetrel_line_attributed_bytes_total{interface="vlan2"} 7500
vetrel_line_attributed_ratio{interface="ppp\"0"} 0
vetrel_line_attributed_ratio{interface="vlan2"} 0.625
'
check "the latest capture" grep -qx "vetrel_last_capture_timestamp_seconds $(date -u -d '2026-03-09 23:30:00' +%s)" m1.out

# Purge, compress, set up the database again: every counter stays.
run p vt flags=commandtype=7 flags=database=m.db flags=purgeoldrecords=7
expect_status "purge" 0
check "the purge deleted rows" grep -q 'Total old rows deleted: \[5\]' p.out
check "the purge took the line's rows of its days" \
  test "$(sqlite3 m.db 'SELECT count(*) FROM line_usage')" = 1
run c vt flags=commandtype=5 flags=database=m.db flags=startdate=20260301 flags=enddate=20260309
expect_status "compression" 0
run s vt flags=commandtype=11 flags=database=m.db
expect_status "database setup" 0
run m2 metrics $names
expect_file "the counters after the purge, the compression and the setup" m2.out m1.out

# Refused before anything runs: another view, a report, a range, a filter.
for args in "flags=commandtype=13" "flags=commandtype=3" "flags=commandtype=12 flags=startdate=today" \
  "flags=commandtype=12 flags=filterby=host='a'"; do
  run r vt $args flags=database=m.db flags=format=prometheus
  expect_status "refused: $args" 1
  check "refused: $args: standard output empty" test ! -s r.out
  check "refused: $args: says why" grep -q 'prometheus' r.err
done
finish
