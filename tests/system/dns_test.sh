# The DNS forwarder for real: dnsmasq answers a bounded set of queries from
# several loopback client addresses, with query logging to a file; the
# import (command 8) must store, per name (or combine entry), client and
# day, the latest lookup time, exactly as worked out here from the log file
# itself; a second import changes nothing; the console report (command 9)
# lists the same rows. Runs in a network namespace of its own: nothing
# leaves the loopback interface.
. "$VETREL_SOURCE_DIR/tests/system/lib.sh"
need_tool dnsmasq dig sqlite3 unshare ip
isolate_self

SERVER=127.0.0.153
PORT=5353
IGNORED_CLIENT=127.0.0.14
COMBINE=combo.test
user_flag=""
[ "$(id -u)" -eq 0 ] && user_flag="--user=root"
dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --no-poll \
  --bind-interfaces --listen-address=$SERVER --port=$PORT --pid-file="$TEST_TMP/dnsmasq.pid" \
  --log-queries --log-facility="$TEST_TMP/dnsmasq.log" $user_flag \
  --address=/site.test/127.0.0.1 --address=/combo.test/127.0.0.2 --address=/other.test/127.0.0.3 &
DNSMASQ=$!
on_exit "kill $DNSMASQ; wait $DNSMASQ"
for _ in $(seq 50); do
  grep -q 'started, version' dnsmasq.log 2>/dev/null && break
  sleep 0.1
done
grep -q 'started, version' dnsmasq.log 2>/dev/null || { fail "dnsmasq did not start"; cat dnsmasq.log; finish; }

SENT=0
q() {  # q CLIENT NAME TYPE, or q CLIENT -x ADDRESS for a reverse lookup
  SENT=$((SENT + 1))
  dig +tries=1 +time=2 +short -b "$1" @$SERVER -p $PORT "$2" "$3" >/dev/null
}
queries() {
  q 127.0.0.11 www.site.test A
  q 127.0.0.11 www.site.test AAAA
  q 127.0.0.11 mail.site.test MX
  q 127.0.0.12 www.site.test A
  q 127.0.0.12 news.combo.test A
  q 127.0.0.12 img.combo.test TXT
  q 127.0.0.13 x.other.test A
  q 127.0.0.13 unknown.test A
  q 127.0.0.13 127.0.0.1 PTR
  q 127.0.0.13 WWW.Site.Test A
  q $IGNORED_CLIENT www.site.test A
  q $IGNORED_CLIENT mail.site.test MX
}
echo "-- queries to dnsmasq on $SERVER:$PORT from 127.0.0.11..14"
queries
q 127.0.0.13 -x 127.0.0.1
sleep 1.1
# Later lookups of names already seen: their rows must move forward.
q 127.0.0.11 www.site.test A
q 127.0.0.12 news.combo.test AAAA
q 127.0.0.13 other.combo.test A
kill "$DNSMASQ"; wait "$DNSMASQ" 2>/dev/null
on_exit ":"
expect_eq "query lines dnsmasq logged = queries sent" "$(grep -c 'query\[' dnsmasq.log)" "$SENT"

# The rows expected, from the log alone: a query line gives the name, the
# client and the time; the day is in the current year; the latest time of
# each name (or combine entry), client and day wins.
year=$(date +%Y)
awk -v year="$year" -v ignored="$IGNORED_CLIENT" -v combine="$COMBINE" '
  BEGIN { split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", m, " ")
          for (i = 1; i <= 12; i++) month[m[i]] = sprintf("%02d", i) }
  /query\[/ {
    for (i = 4; i <= NF; i++) if (index($i, "query[") == 1) break
    name = $(i + 1); client = $(i + 3)
    if (client == ignored) next
    at = index(name, combine)
    if (at > 0 && tolower(substr(name, at)) == tolower(combine)) name = combine
    day = sprintf("%s-%s-%02d", year, month[$1], $2)
    key = day SUBSEP name SUBSEP client
    if (!(key in latest) || $3 > latest[key]) { latest[key] = $3; changes++ }
  }
  END { for (key in latest) { split(key, k, SUBSEP)
          printf "%s %s|%s|%s|%s 00:00:00\n", k[1], latest[key], k[2], k[3], k[1] }
        print changes + 0 >"changes.expected" }' \
  dnsmasq.log | sort >rows.expected
echo "  rows worked out from the log:"; sed 's/^/    /' rows.expected

make_db dns.db
dump() { sqlite3 -separator '|' dns.db 'SELECT timestamp, website, host, datestamp FROM dnsusage' | sort; }
echo "-- import (command 8), twice"
run import1 "$VETREL" 8 dns.db "$TEST_TMP/dnsmasq.log" flags=dnsignorehosts=$IGNORED_CLIENT \
  flags=dnscombinewebsites=$COMBINE
expect_eq "first import: exit status" "$RUN_STATUS" 0
dump >rows.actual
expect_file "stored rows = rows worked out from the log" rows.actual rows.expected
expect_eq "first import: rows changed (inserted, or moved to a later time)" \
  "$(grep -F '*NOTE: Total rows inserted' import1.out)" \
  "*NOTE: Total rows inserted = $(cat changes.expected)"
run import2 "$VETREL" 8 dns.db "$TEST_TMP/dnsmasq.log" flags=dnsignorehosts=$IGNORED_CLIENT \
  flags=dnscombinewebsites=$COMBINE
dump >rows.again
expect_file "second import: rows unchanged" rows.again rows.actual
expect_eq "second import: rows changed" "$(grep -F '*NOTE: Total rows inserted' import2.out)" \
  "*NOTE: Total rows inserted = 0"

echo "-- console report (command 9)"
today=$(date +%Y-%m-%d)
awk -F'|' -v today="$today" 'substr($1, 1, 10) == today {
  printf "Host [%s]\tWebsite [%s]\tTimestamp [%s]\n", $3, $2, $1 }' rows.expected | sort >report.expected
run report "$VETREL" 9 flags=database=dns.db flags=startdate=today flags=enddate=today
grep '^Host \[' report.out | sort >report.actual
expect_file "command 9 rows = the stored rows of today" report.actual report.expected
finish
