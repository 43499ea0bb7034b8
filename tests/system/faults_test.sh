# Concurrency and faults: a capture and a DNS import while another process
# holds the database locked for a few seconds store their rows; a daily
# compression killed part-way (by a fault injected at its shrink check, and
# by kill -9 at several moments) leaves the range's per-client totals as
# they were; a full file system during a capture and an import gives a clear
# error and loses nothing stored before. Runs without a network, in a mount
# namespace of its own for the small file system it mounts.
. "$VETREL_SOURCE_DIR/tests/system/lib.sh"
need_root "the fault test (it mounts a small file system)"
need_tool sqlite3 unshare mount ip
isolate_self 1

# A listing as the capture reads it, with the given "address in out" lines.
listing() {
  echo "Chain vetrel-traffic-all (1 references)"
  echo "    pkts      bytes target     prot opt in     out     source               destination"
  while read -r a in out; do
    printf '%8d %10d            all  --  *      *       0.0.0.0/0            %s\n' 1 "$in" "$a"
    printf '%8d %10d            all  --  *      *       %s            0.0.0.0/0\n' 1 "$out" "$a"
  done
}
capture() {  # capture PREFIX DATABASE LISTING_FILE
  run "$1" "$VETREL" flags=commandtype=2 "flags=database=$2" \
    "flags=iptables-get-stats-cmd=cat $3" "flags=iptables-clear-stats-cmd=true"
}
day=$(date '+%b %e')
dnslog() {  # dnslog CLIENT NAME...
  local client=$1; shift
  for name in "$@"; do echo "$day 10:00:00 dnsmasq[7]: query[A] $name from $client"; done
}
sums() { sqlite3 "$1" "SELECT printf('%s %.0f %.0f', host, sum(in_mb), sum(out_mb)) FROM bandwidthusage GROUP BY host ORDER BY host"; }
now_ms() { date +%s%3N; }

echo "-- a capture and an import while another process holds the database"
make_db lock.db
printf '%s\n' "10.77.1.10 1000 2000" "10.77.1.11 3000 4000" | listing >lock.listing
dnslog 127.0.0.11 www.site.test mail.site.test >lock.log
for what in capture import; do
  ( echo "BEGIN EXCLUSIVE;"
    echo "INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb) VALUES ('2009-04-01 00:00:00', 'holder-$what', 1, 1);"
    sleep 2
    echo "COMMIT;" ) | sqlite3 lock.db &
  holder=$!
  for _ in $(seq 100); do
    sqlite3 -cmd ".timeout 0" lock.db "SELECT 1 FROM dnsusage LIMIT 1" >/dev/null 2>&1 || break
    sleep 0.02
  done
  start=$(now_ms)
  if [ "$what" = capture ]; then
    capture lock-$what lock.db lock.listing
  else
    run lock-$what "$VETREL" 8 lock.db lock.log
  fi
  took=$(($(now_ms) - start))
  wait "$holder"
  expect_eq "$what under a lock held for 2 s: exit status (it waited ${took} ms)" "$RUN_STATUS" 0
  check "$what under a lock: it waited for the lock (${took} ms >= 1000 ms)" [ "$took" -ge 1000 ]
  grep -i 'error' lock-$what.out lock-$what.err | sed 's/^/    said: /'
done
expect_eq "rows stored under the lock: both captured clients and both holders" \
  "$(sums lock.db | tr '\n' '|' | sed 's/|$//')" "10.77.1.10 1000 2000|10.77.1.11 3000 4000|holder-capture 1 1|holder-import 1 1"
expect_eq "lookups stored under the lock" "$(sqlite3 lock.db 'SELECT count(*) FROM dnsusage')" 2

echo "-- a daily compression killed part-way"
make_db big.db
sqlite3 big.db <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59999)
INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb)
SELECT datetime('2009-04-01', '+' || (i % 3) || ' days', '+' || (i % 1439) || ' minutes'),
       '10.77.1.' || (10 + i % 4), (i % 1000) * 1000 + 1, (i % 777) * 100 + 3 FROM n;
INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb) VALUES
  ('2009-03-31 23:59:59', '10.77.1.10', 7, 7), ('2009-04-04 00:00:00', '10.77.1.11', 9, 9);
SQL
range_sums() {
  sqlite3 "$1" "SELECT host, printf('%.0f %.0f', sum(in_mb), sum(out_mb)) FROM bandwidthusage
                WHERE date(log_datetime) BETWEEN '2009-04-01' AND '2009-04-03' GROUP BY host ORDER BY host"
}
outside() { sqlite3 "$1" "SELECT * FROM bandwidthusage WHERE date(log_datetime) NOT BETWEEN '2009-04-01' AND '2009-04-03' ORDER BY 1"; }
range_sums big.db >range.before
outside big.db >outside.before
echo "  per-client totals of 2009-04-01..03 before (60000 rows):"; sed 's/^/    /' range.before
compress() {  # compress PREFIX DATABASE [PATH]: starts the compression, pid in $TEST_TMP/vetrel.pid
  PATH=${3:-$PATH} sh -c 'echo $$ >"$0/vetrel.pid"; exec "$@"' "$TEST_TMP" \
    "$VETREL" 5 20090401 20090403 "$2" >"$1.out" 2>"$1.err" &
}
# verdict PREFIX DATABASE: the range's totals and the rows outside it must
# be as before, and the file sound, however far the run got.
verdict() {
  local rows
  rows=$(sqlite3 "$2" "SELECT count(*) FROM bandwidthusage WHERE date(log_datetime) BETWEEN '2009-04-01' AND '2009-04-03'")
  case $rows in 60000) state="untouched" ;; 12) state="compressed" ;; *) state="$rows rows in the range" ;; esac
  range_sums "$2" >"$1.range"
  expect_file "$1 ($state): per-client totals of the range as before" "$1.range" range.before
  outside "$2" >"$1.outside"
  expect_file "$1: rows outside the range untouched" "$1.outside" outside.before
  expect_eq "$1: database sound" "$(sqlite3 "$2" 'PRAGMA integrity_check')" ok
}

cp big.db whole.db
start=$(now_ms)
compress whole whole.db
wait $!
expect_eq "compression run to its end: exit status" "$?" 0
full_ms=$(($(now_ms) - start))
expect_eq "compression run to its end: rows added" "$(grep '^Total new rows added:' whole.out)" "Total new rows added:   [12]"
echo "  a whole compression took $full_ms ms"
verdict whole whole.db

# The fault: a df that kills the compression when its shrink check asks.
mkdir -p killer
cat >killer/df <<KILLER
#!/bin/sh
echo called >>"$TEST_TMP/df.calls"
kill -9 "\$(cat "$TEST_TMP/vetrel.pid")"
sleep 5
KILLER
chmod +x killer/df
cp big.db injected.db
compress injected injected.db "$TEST_TMP/killer:$PATH"
wait $! 2>/dev/null
status=$?
expect_eq "compression with the killing df: ended by SIGKILL (status 137)" "$status" 137
verdict injected injected.db

for fraction in 10 30 50 70 90; do
  cp big.db timed.db
  compress timed-$fraction timed.db
  pid=$!
  sleep "$(awk -v ms="$full_ms" -v f="$fraction" 'BEGIN { printf "%.3f", ms * f / 100 / 1000 }')"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  verdict "kill -9 at ${fraction}% of a run" timed.db
done

echo "-- a full file system during a capture and an import"
mkdir small
mount -t tmpfs -o size=384k tmpfs small || skip "cannot mount a small tmpfs here"
on_exit "umount '$TEST_TMP/small'"
make_db small/usage.db
printf '%s\n' "10.77.1.10 111 222" "10.77.1.11 333 444" | listing >first.listing
capture fill-1 small/usage.db first.listing
dnslog 127.0.0.11 www.site.test >first.log
run fill-2 "$VETREL" 8 small/usage.db first.log
dd if=/dev/zero of=small/filler bs=1k 2>/dev/null
echo "  free on the small file system now: $(df -k --output=avail small | tail -1 | tr -d ' ') KiB"
sqlite3 small/usage.db .dump >dump.before
printf '%s\n' "10.77.2.10 5555 6666" "10.77.2.11 7777 8888" | listing >second.listing
capture full-capture small/usage.db second.listing
echo "  capture on a full disk: status $RUN_STATUS, said:"
grep -ih 'full\|error' full-capture.out full-capture.err | sed 's/^/    /'
check "capture on a full disk: a clear error naming the full disk" \
  grep -qiE "disk is full|no space left" full-capture.out full-capture.err
sqlite3 small/usage.db .dump >dump.capture
expect_file "capture on a full disk: the stored rows unchanged" dump.capture dump.before
dnslog 127.0.0.12 news.site.test img.site.test >second.log
run full-import "$VETREL" 8 small/usage.db second.log
echo "  import on a full disk: status $RUN_STATUS, said:"
grep -ih 'full\|error' full-import.out full-import.err | sed 's/^/    /'
check "import on a full disk: a clear error naming the full disk" \
  grep -qiE "disk is full|no space left" full-import.out full-import.err
expect_eq "import on a full disk: a failure status" "$RUN_STATUS" 1
sqlite3 small/usage.db .dump >dump.import
expect_file "import on a full disk: the stored rows unchanged" dump.import dump.before
expect_eq "after both: database sound" "$(sqlite3 small/usage.db 'PRAGMA integrity_check')" ok
rm small/filler
capture after small/usage.db second.listing
expect_eq "with room again, the next capture stores its rows: clients stored" "$(sqlite3 small/usage.db 'SELECT count(DISTINCT host) FROM bandwidthusage')" \
  4
finish
