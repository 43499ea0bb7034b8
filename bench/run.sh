#!/bin/bash
# Runs every benchmark against the optimised build in BUILD_DIR and prints a
# table of the figures: wall time (median), peak resident memory, instruction
# counts under callgrind, and the ratio to the floor of each operation that
# has one (the same SQL work done in the least possible way); for the DNS
# import beside both floors (the per-line statements, and the aggregating
# write), with the bytes written to the database file; the temporary files
# of the reports and the compression; and the goals these figures are held to.
#
#   bench/run.sh BUILD_DIR            what `make bench` runs (about 10 minutes)
#   BENCH_QUICK=1 bench/run.sh DIR    small sizes only, fewer runs
#   BENCH_CALLGRIND=0 ...             no instruction counts
#   BENCH_FULL=1 ...                  also the sizes that would run for long
#
# Generated data lives in BUILD_DIR/bench-data and is made again only when
# the generator, the schema or the dates change. Every run happens without a
# network (the reports look client names up).
set -u -o pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
if [ -z "${VETREL_ISOLATED:-}" ]; then
  exec "$ROOT/scripts/isolated" bash "$0" "$BUILD"
fi

export TZ=UTC LANG=C LC_ALL=C
QUICK=${BENCH_QUICK:-0}
CALLGRIND=${BENCH_CALLGRIND:-1}
FULL=${BENCH_FULL:-0}
VETREL=$BUILD/vetrel
GEN=$BUILD/bench_gen_data
FLOOR=$BUILD/bench_dns_floor
AGG_FLOOR=$BUILD/bench_dns_aggregate_floor
IO_COUNT=$BUILD/libbench_io_count.so
for tool in "$VETREL" "$GEN" "$FLOOR" "$AGG_FLOOR"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DVETREL_BENCH=ON" >&2; exit 1; }
done
[ -f "$IO_COUNT" ] || { echo "missing $IO_COUNT: build with -DVETREL_BENCH=ON" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is needed (scripts/deps.sh bench)" >&2; exit 1; }
HAVE_TIME=0; [ -x /usr/bin/time ] && HAVE_TIME=1
command -v valgrind >/dev/null || CALLGRIND=0

DATA=$BUILD/bench-data
WORK=$BUILD/bench-work
RES=$WORK/results
rm -rf "$WORK"
mkdir -p "$DATA" "$WORK" "$RES"
START_SECONDS=$SECONDS

# ---------------------------------------------------------------- data
# Traffic: 101 clients, a capture every 15 minutes, the DAYS days up to
# yesterday, so that a capture run now starts a new day.
CLIENTS=101
if [ "$QUICK" = 1 ]; then DAYS=7; DNS_SIZES="10000"; else DAYS=91; DNS_SIZES="10000 100000 1000000"; fi
FIRST_DAY=$(date -d "today -$DAYS days" +%F)
LAST_DAY=$(date -d "yesterday" +%F)
COMPRESS_DAYS=30; [ "$QUICK" = 1 ] && COMPRESS_DAYS=3
COMPRESS_LAST=$(date -d "$FIRST_DAY +$((COMPRESS_DAYS - 1)) days" +%F)
YEAR=$(date +%Y)
ymd() { echo "${1//-/}"; }

stamp="$(md5sum "$GEN" "$ROOT/schema.sql" | awk '{print $1}' | tr -d '\n') $FIRST_DAY $DAYS $YEAR $DNS_SIZES"
if [ "$(cat "$DATA/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "Generating benchmark data in $DATA ..."
  rm -rf "$DATA"
  mkdir -p "$DATA/saved"
  set -e
  sqlite3 "$DATA/empty.db" < "$ROOT/schema.sql"
  for n in $DNS_SIZES; do "$GEN" dnslog "$n" "$DATA/dns_$n.log"; done
  "$GEN" listing "$CLIENTS" "$DATA/listing.txt"
  "$GEN" listings "$DATA/saved" "$FIRST_DAY" "$DAYS" "$CLIENTS" 15
  cp "$DATA/empty.db" "$DATA/traffic.db"
  "$GEN" trafficdb "$DATA/traffic.db" "$FIRST_DAY" "$DAYS" "$CLIENTS" 15
  cp "$DATA/empty.db" "$DATA/traffic_daily.db"
  "$GEN" trafficdb "$DATA/traffic_daily.db" "$FIRST_DAY" "$DAYS" "$CLIENTS" 15 daily
  # DNS tables with history before the log's first day, with and without the
  # shipped indexes. The indexes are built after the rows, as schema.sql says.
  rows_sizes="10000"; [ "$QUICK" = 1 ] || rows_sizes="10000 1000000"
  for r in $rows_sizes; do
    cp "$DATA/empty.db" "$DATA/dns_rows_$r.db"
    sqlite3 "$DATA/dns_rows_$r.db" "DROP INDEX dnsusage_by_day_host_site; DROP INDEX dnsusage_by_day;"
    "$GEN" dnsdb "$DATA/dns_rows_$r.db" "$YEAR-12-01" "$r"
    cp "$DATA/dns_rows_$r.db" "$DATA/dns_rows_${r}_noindex.db"
    sqlite3 "$DATA/dns_rows_$r.db" < "$ROOT/schema.sql"
  done
  # The database as the first import of each log leaves it (made by the floor,
  # which writes the same rows), for the re-imports.
  for n in $DNS_SIZES; do
    cp "$DATA/empty.db" "$DATA/dns_after_$n.db"
    "$FLOOR" "$DATA/dns_after_$n.db" "$DATA/dns_$n.log" >/dev/null
  done
  set +e
  echo "$stamp" > "$DATA/stamp"
  echo "... done in $((SECONDS - START_SECONDS)) s"
fi

# The statements of a live capture of listing.txt, for the sqlite3 shell, in
# one transaction as the capture writes them: the plain inserts, and the
# conditional inserts and updates of a daily-only capture later in a day that
# already has its rows; with SNAPSHOT 1 also the read of the counter
# snapshot and its replacement, one row per rule, as the default capture
# (which lists the chain itself) does.
capture_sql() {  # MODE(plain|daily) TIMESTAMP SNAPSHOT(0|1)
  echo "BEGIN IMMEDIATE;"
  if [ "$3" = 1 ]; then
    echo "SELECT boot_id, marker_packets, marker_bytes FROM counter_epoch WHERE family = 4 ORDER BY rowid DESC LIMIT 1;"
    echo "SELECT direction, client, rule, occurrence, packets, bytes FROM counter_snapshot WHERE family = 4 ORDER BY rowid;"
  fi
  awk -v mode="$1" -v ts="$2" -v snapshot="$3" '
    found { for (i = 1; i <= NF; i++) tok[n++] = $i; next }
    /destination/ { found = 1 }
    END {
      for (r = 0; r + 8 <= n; r += 8) {
        src = tok[r + 6]; dst = tok[r + 7]; bytes = tok[r + 1]
        if (src ~ /^0\.0\.0\.0/) { h = dst; inb[h] += bytes; d = 0 } else { h = src; outb[h] += bytes; d = 1 }
        if (!(h in seen)) { seen[h] = 1; order[m++] = h }
        rule[r / 8] = sprintf("(4,%d,\047%s\047,\047%s %s %s %s %s %s\047,0,%s,%s)", d, h, tok[r + 2], tok[r + 3], tok[r + 4], tok[r + 5], src, dst, tok[r], bytes)
      }
      for (k = 0; k < m; k++) {
        h = order[k]
        if (mode == "plain") {
          printf "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) values(\047%s\047,\047%s\047,%f,%f,\047\047);\n", ts, h, inb[h], outb[h]
        } else {
          printf "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) SELECT \047%s\047,\047%s\047,%f,%f,\047\047 WHERE (SELECT COUNT(*) FROM bandwidthusage WHERE host=\047%s\047 AND date(log_datetime)=date(\047%s\047)) = 0;\n", ts, h, inb[h], outb[h], h, ts
          printf "UPDATE bandwidthusage SET in_mb=in_mb+%f, out_mb=out_mb+%f WHERE rowid=(SELECT rowid FROM bandwidthusage WHERE host=\047%s\047 AND date(log_datetime)=date(\047%s\047) AND log_datetime=(SELECT max(log_datetime) FROM bandwidthusage WHERE host=\047%s\047 AND date(log_datetime)=date(\047%s\047)) ORDER BY rowid DESC LIMIT 1);\n", inb[h], outb[h], h, ts, h, ts
        }
      }
      if (snapshot == 1) {
        print "DELETE FROM counter_snapshot WHERE family = 4;"
        print "DELETE FROM counter_epoch WHERE family = 4;"
        for (k = 0; k < n / 8; k++) {
          printf "INSERT INTO counter_snapshot (family, direction, client, rule, occurrence, packets, bytes) VALUES %s;\n", rule[k]
        }
        printf "INSERT INTO counter_epoch (family, taken, boot_id, marker_packets, marker_bytes) VALUES (4, \047%s\047, \047\047, NULL, NULL);\n", ts
      }
    }' "$DATA/listing.txt"
  echo "COMMIT;"
}
NOW_STAMP=$(date '+%F %T')
capture_sql plain "$NOW_STAMP" 1 > "$WORK/capture_plain.sql"
capture_sql daily "$NOW_STAMP" 1 > "$WORK/capture_daily.sql"
capture_sql plain "$NOW_STAMP" 0 > "$WORK/capture_named.sql"

report_sql() {  # FIRST LAST (YYYY-MM-DD)
  echo "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM bandwidthusage WHERE date(log_datetime) BETWEEN date('$1') AND date('$2') GROUP BY host ORDER BY log_datetime,host;"
}
report_sql "$LAST_DAY" "$LAST_DAY" > "$WORK/report_1.sql"
report_sql "$FIRST_DAY" "$LAST_DAY" > "$WORK/report_all.sql"
# The statements of the per-day and month views: one per day of the range
# (the month view folds the day rows into billing months as it reads them).
day=$FIRST_DAY
while [[ ! "$day" > "$LAST_DAY" ]]; do
  echo "SELECT host, sum(CAST(in_mb AS INTEGER)), sum(CAST(out_mb AS INTEGER)) FROM bandwidthusage WHERE date(log_datetime) = '$day' GROUP BY host ORDER BY host;"
  day=$(date -d "$day +1 day" +%F)
done > "$WORK/daily_all.sql"

# ---------------------------------------------------------------- measuring
declare -A MED MIN RUNS RSS IR STATUS C_PREP C_IN C_CMD DBW TMPW TMP_OUT TMP_IN
W=$WORK/work.db
q() { printf '%q ' "$@"; }

# define KEY PREP STDIN CMD...: a case to measure. PREP (a shell text) runs
# before every run of CMD; CMD reads STDIN (- for none) and writes to /dev/null.
define() {
  local key=$1
  C_PREP[$key]=$2
  C_IN[$key]=$3; [ "$3" = - ] && C_IN[$key]=/dev/null
  shift 3
  C_CMD[$key]=$(q "$@")
}

# One timed run of a case; prints the wall time in microseconds.
run_once() {
  local key=$1 t0 t1
  bash -c "${C_PREP[$key]}"
  t0=${EPOCHREALTIME/./}
  eval "${C_CMD[$key]}" <"${C_IN[$key]}" >/dev/null 2>>"$RES/$key.err"
  t1=${EPOCHREALTIME/./}
  echo $((t1 - t0))
}

# The first run of a case, under /usr/bin/time for the peak resident memory;
# prints its wall time.
first_run() {
  local key=$1 t0 t1 status
  bash -c "${C_PREP[$key]}" || { STATUS[$key]="prep failed"; echo 0; return; }
  t0=${EPOCHREALTIME/./}
  if [ "$HAVE_TIME" = 1 ]; then
    eval "/usr/bin/time -f %M -o $(q "$RES/$key.rss") ${C_CMD[$key]}" <"${C_IN[$key]}" >/dev/null 2>"$RES/$key.err"
  else
    eval "${C_CMD[$key]}" <"${C_IN[$key]}" >/dev/null 2>"$RES/$key.err"
  fi
  status=$?
  t1=${EPOCHREALTIME/./}
  echo "$status" > "$RES/$key.status"
  echo $((t1 - t0))
}

median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# measure KEY [FLOORKEY]: the median wall time, number of runs, peak memory and
# exit status of a case. With a floor, the runs of the two alternate, so that
# a change in the machine's load weighs on both alike. Short operations get
# more runs: their times scatter more.
measure() {
  local keys=("$@") key pilot=0 p runs=15
  for key in "${keys[@]}"; do
    p=$(first_run "$key")
    STATUS[$key]=$(cat "$RES/$key.status" 2>/dev/null || echo "prep failed")
    RSS[$key]=$(grep -E '^[0-9]+$' "$RES/$key.rss" 2>/dev/null | tail -1)
    : > "$RES/$key.times"
    # A long first run counts as a sample: /usr/bin/time costs it nothing then.
    [ "$p" -gt 1000000 ] && echo "$p" >> "$RES/$key.times"
    [ "$p" -gt "$pilot" ] && pilot=$p
  done
  if [ "$pilot" -gt 20000000 ]; then runs=1; elif [ "$pilot" -gt 4000000 ]; then runs=3;
  elif [ "$pilot" -gt 1000000 ]; then runs=5; elif [ "$pilot" -gt 300000 ]; then runs=7; fi
  [ "$QUICK" = 1 ] && [ "$runs" -gt 5 ] && runs=5
  local i
  for ((i = 0; i < runs; i++)); do
    for key in "${keys[@]}"; do
      [ "$(wc -l < "$RES/$key.times")" -lt "$runs" ] && run_once "$key" >> "$RES/$key.times"
    done
  done
  for key in "${keys[@]}"; do
    MED[$key]=$(median "$RES/$key.times")
    MIN[$key]=$(sort -n "$RES/$key.times" | head -1)
    RUNS[$key]=$runs
  done
}

# count KEY...: instructions executed by each case under callgrind.
count() {
  [ "$CALLGRIND" = 1 ] || return 0
  local key
  for key in "$@"; do
    bash -c "${C_PREP[$key]}" || continue
    eval "valgrind --tool=callgrind --callgrind-out-file=/dev/null ${C_CMD[$key]}" \
      <"${C_IN[$key]}" >/dev/null 2>"$RES/$key.cg"
    IR[$key]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$RES/$key.cg" | tail -1)
  done
}

# io KEY DATABASE...: one more run of each case with bench/preload/io_count.cc
# preloaded: the bytes it writes to DATABASE (and its journal), the bytes it
# writes to other files, and the most space its temporary files take at once,
# outside the database's folder and in it.
io() {
  local key=$1 db=$2 out=$RES/$1.io
  shift 2
  bash -c "${C_PREP[$key]}" || return 0
  rm -f "$out"
  db=$(realpath -m "$db")
  eval "BENCH_IO_DB=$(q "$db") BENCH_IO_OUT=$(q "$out") LD_PRELOAD=$(q "$IO_COUNT") ${C_CMD[$key]}" \
    <"${C_IN[$key]}" >/dev/null 2>>"$RES/$key.err"
  [ -f "$out" ] || return 0
  read -r DBW[$key] TMPW[$key] TMP_IN[$key] TMP_OUT[$key] < <(awk '
    { db += $1; dir += $2; other += $3; if ($4 > pin) pin = $4; if ($5 > pout) pout = $5 }
    END { print db, dir + other, pin + 0, pout + 0 }' "$out")
}

# A fresh copy of a database, flushed to the disk: otherwise the commit of the
# measured run would pay for writing out the copy.
fresh() { echo "rm -f $(q "$W" "$W-journal" "$W-wal" "$W-shm") && cp $(q "$1" "$W") && sync $(q "$W")"; }
progress() { echo "[$((SECONDS - START_SECONDS)) s] $*"; }

# ---------------------------------------------------------------- DNS import
# stdout (several progress lines per log line) goes to /dev/null in every run.
dns_import() { DNS=("$VETREL" flags=commandtype=8 "flags=database=$W" "flags=dnslogfile=$1"); }
for n in $DNS_SIZES; do
  log=$DATA/dns_$n.log
  progress "DNS import, $n lines"
  dns_import "$log"
  define "dns_first_$n" "$(fresh "$DATA/empty.db")" - "${DNS[@]}"
  define "floor_dns_first_$n" "$(fresh "$DATA/empty.db")" - "$FLOOR" "$W" "$log"
  define "dns_again_$n" "$(fresh "$DATA/dns_after_$n.db")" - "${DNS[@]}"
  define "floor_dns_again_$n" "$(fresh "$DATA/dns_after_$n.db")" - "$FLOOR" "$W" "$log"
  define "agg_floor_dns_first_$n" "$(fresh "$DATA/empty.db")" - "$AGG_FLOOR" "$W" "$log"
  define "agg_floor_dns_again_$n" "$(fresh "$DATA/dns_after_$n.db")" - "$AGG_FLOOR" "$W" "$log"
  if [ "$n" -ge 1000000 ] && [ "$FULL" != 1 ] && [ -n "${MED[dns_first_100000]:-}" ] &&
     [ "${MED[dns_first_100000]}" -gt 20000000 ]; then
    # Ten times a 100 000-line import that takes over 20 s: project it.
    for k in dns_first dns_again floor_dns_first floor_dns_again agg_floor_dns_first agg_floor_dns_again; do
      STATUS[${k}_$n]=skipped; MED[${k}_$n]=$(( MED[${k}_100000] * 10 )); RUNS[${k}_$n]=-
      MIN[${k}_$n]=""
    done
    continue
  fi
  measure "dns_first_$n" "floor_dns_first_$n" "agg_floor_dns_first_$n"
  measure "dns_again_$n" "floor_dns_again_$n" "agg_floor_dns_again_$n"
  for k in dns_first floor_dns_first agg_floor_dns_first; do io "${k}_$n" "$W"; done
done
# Re-reads through the log cursor: the database as the import itself leaves
# a log (with its cursor), then the same log again (dns_reread), and the log
# grown by 10 000 lines (dns_append: the generator writes the same lines for
# the same seed, so the longer log begins with the shorter one).
APPEND=10000
for n in $DNS_SIZES; do
  [ "${STATUS[dns_first_$n]:-}" = skipped ] && continue
  progress "DNS re-read and append through the cursor, $n lines"
  cp "$DATA/empty.db" "$WORK/dns_imported_$n.db"
  "$VETREL" flags=commandtype=8 "flags=database=$WORK/dns_imported_$n.db" \
    "flags=dnslogfile=$DATA/dns_$n.log" >/dev/null
  grow=$WORK/dns_grow_$n.log
  "$GEN" dnslog $((n + APPEND)) "$grow.full" >/dev/null
  head -n "$n" "$grow.full" > "$grow"
  cp "$DATA/empty.db" "$WORK/dns_grown_$n.db"
  "$VETREL" flags=commandtype=8 "flags=database=$WORK/dns_grown_$n.db" "flags=dnslogfile=$grow" >/dev/null
  tail -n "$APPEND" "$grow.full" > "$WORK/dns_tail_$n.log"
  mv "$grow.full" "$grow"
  dns_import "$DATA/dns_$n.log"
  define "dns_reread_$n" "$(fresh "$WORK/dns_imported_$n.db")" - "${DNS[@]}"
  dns_import "$grow"
  define "dns_append_$n" "$(fresh "$WORK/dns_grown_$n.db")" - "${DNS[@]}"
  # The same new lines as a log of their own, into the same database: what
  # they cost without a log before them.
  dns_import "$WORK/dns_tail_$n.log"
  define "dns_tail_$n" "$(fresh "$WORK/dns_grown_$n.db")" - "${DNS[@]}"
  measure "dns_reread_$n" "dns_append_$n" "dns_tail_$n"
done
progress "DNS import under callgrind (10000 lines)"
count dns_first_10000 floor_dns_first_10000 agg_floor_dns_first_10000 dns_again_10000 \
  floor_dns_again_10000 agg_floor_dns_again_10000 dns_reread_10000 dns_append_10000 dns_tail_10000

# Cost per line as the table grows, with and without the shipped indexes.
progress "DNS import scaling"
declare -A SCALE_LINES
for r in 10000 1000000; do
  [ -f "$DATA/dns_rows_$r.db" ] || continue
  for variant in "" _noindex; do
    lines=10000
    if [ -n "$variant" ]; then lines=1000; [ "$r" -ge 1000000 ] && lines=10; fi
    head -n "$lines" "$DATA/dns_10000.log" > "$WORK/scale_$lines.log"
    SCALE_LINES[$r$variant]=$lines
    dns_import "$WORK/scale_$lines.log"
    define "scale_$r$variant" "$(fresh "$DATA/dns_rows_$r$variant.db")" - "${DNS[@]}"
    define "floor_scale_$r$variant" "$(fresh "$DATA/dns_rows_$r$variant.db")" - "$FLOOR" "$W" "$WORK/scale_$lines.log"
    measure "scale_$r$variant" "floor_scale_$r$variant"
  done
done

# ---------------------------------------------------------------- live capture
progress "Live capture"
# The default capture runs iptables itself: a stand-in first on PATH prints
# whatever $WORK/listing-now holds. Each measured capture finds the snapshot
# of a capture before it: the preparation stores the listing with half the
# counters first, so the measured run reads the snapshot, stores the
# difference and replaces the snapshot. The capture with named commands
# (cat, and true for the zeroing) keeps no snapshot: it is what the default
# capture did when it zeroed the counters.
mkdir -p "$WORK/bin"
printf '#!/bin/sh\ncat %q\n' "$WORK/listing-now" > "$WORK/bin/iptables"
chmod +x "$WORK/bin/iptables"
# The IPv6 chain, when $WORK/listing6-now is there (the capture of both
# families); otherwise no chain, as on a router without IPv6. The static
# leases give the 101 clients' hardware addresses.
printf '#!/bin/sh\n[ -e %q ] && exec cat %q\nexit 1\n' "$WORK/listing6-now" "$WORK/listing6-now" \
  > "$WORK/bin/ip6tables"
printf '#!/bin/sh\n[ "$*" = "get dhcpd_static" ] && exec cat %q\nexit 1\n' "$WORK/leases" \
  > "$WORK/bin/nvram"
chmod +x "$WORK/bin/ip6tables" "$WORK/bin/nvram"
listing6() {  # SCALE: the IPv6 chain of the 101 clients, counters times SCALE
  awk -v k="$1" -v n="$CLIENTS" 'BEGIN {
    print "Chain vetrel-traffic-all (1 references)"
    print "    pkts      bytes target     prot opt in     out     source               destination"
    print "       1        0            0    --  lo     *       ::                   ::"
    printf "%8d %10d            0    --  *      br0     ::/0                 ::/0\n", 900 * k, 9000000 * k
    printf "%8d %10d            0    --  br0    *       ::/0                 ::/0\n", 400 * k, 900000 * k
    for (c = 0; c < n; c++) {
      printf "%8d %10d CONNMARK   0    --  br0    *       ::/0                 ::/0                 MAC 02:00:00:00:%02x:%02x CONNMARK xset 0x%x/0xff0000\n", 3 * k, 8000 * k, int(c / 256), c % 256, (c + 1) * 65536
      printf "%8d %10d            0    --  *      br0     ::/0                 ::/0                 connmark match  0x%x/0xff0000\n", 8 * k, 80000 * k, (c + 1) * 65536
    }
  }'
}
listing6 1 > "$WORK/listing6_before.txt"
listing6 2 > "$WORK/listing6.txt"
awk -v n="$CLIENTS" 'BEGIN { for (c = 0; c < n; c++) printf "02:00:00:00:%02x:%02x<192.168.%d.%d<c%d>", int(c / 256), c % 256, 1 + int(c / 200), 10 + c % 200, c }' \
  > "$WORK/leases"
export PATH="$WORK/bin:$PATH"
awk 'NR <= 2 { print; next }
  { printf "%8.0f %10.0f %s %s %s %s %s %s\n", int($1 / 2), int($2 / 2), $3, $4, $5, $6, $7, $8 }' \
  "$DATA/listing.txt" > "$WORK/listing_before.txt"
cp "$DATA/listing.txt" "$WORK/listing-now"
CAP_PLAIN=("$VETREL" flags=commandtype=2 "flags=database=$W")
CAP_DAILY=("${CAP_PLAIN[@]}" flags=importdailyonly)
CAP_NAMED=("${CAP_PLAIN[@]}" "flags=iptables-get-stats-cmd=cat $DATA/listing.txt" flags=iptables-clear-stats-cmd=true)
# seeded DB CAPTURE...: a fresh copy of DB in which CAPTURE stored the earlier
# listing, with the later one in place for the measured run.
seeded() {
  local db=$1
  shift
  echo "$(fresh "$db") && rm -f $(q "$WORK/listing6-now") && cp $(q "$WORK/listing_before.txt" "$WORK/listing-now") && $(q "$@") >/dev/null && cp $(q "$DATA/listing.txt" "$WORK/listing-now") && sync $(q "$W")"
}
# seeded6 DB CAPTURE...: as seeded, with the IPv6 chain beside.
seeded6() {
  local db=$1
  shift
  echo "$(fresh "$db") && cp $(q "$WORK/listing_before.txt" "$WORK/listing-now") && cp $(q "$WORK/listing6_before.txt" "$WORK/listing6-now") && $(q "$@") >/dev/null && cp $(q "$DATA/listing.txt" "$WORK/listing-now") && cp $(q "$WORK/listing6.txt" "$WORK/listing6-now") && sync $(q "$W")"
}
# A daily-only capture usually finds its day's rows already there.
define capture_dual "$(seeded6 "$DATA/traffic.db" "${CAP_PLAIN[@]}")" - "${CAP_PLAIN[@]}"
measure capture_dual
count capture_dual
define capture_plain "$(seeded "$DATA/traffic.db" "${CAP_PLAIN[@]}")" - "${CAP_PLAIN[@]}"
define floor_capture_plain "$(seeded "$DATA/traffic.db" "${CAP_PLAIN[@]}")" "$WORK/capture_plain.sql" sqlite3 "$W"
define capture_daily "$(seeded "$DATA/traffic.db" "${CAP_DAILY[@]}")" - "${CAP_DAILY[@]}"
define floor_capture_daily "$(seeded "$DATA/traffic.db" "${CAP_DAILY[@]}")" "$WORK/capture_daily.sql" sqlite3 "$W"
define capture_named "$(fresh "$DATA/traffic.db") && rm -f $(q "$WORK/listing6-now")" - "${CAP_NAMED[@]}"
define floor_capture_named "$(fresh "$DATA/traffic.db")" "$WORK/capture_named.sql" sqlite3 "$W"
measure capture_plain floor_capture_plain
measure capture_daily floor_capture_daily
measure capture_named floor_capture_named
count capture_plain floor_capture_plain capture_daily floor_capture_daily capture_named \
  floor_capture_named

# ---------------------------------------------------------------- database report
progress "Database report"
T=$DATA/traffic.db
define report_1 true - "$VETREL" flags=commandtype=3 "flags=startdate=$(ymd "$LAST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "flags=database=$T"
define floor_report_1 true "$WORK/report_1.sql" sqlite3 "$T"
# The same report with every client's name from the DHCP lease file (the
# addresses bench_gen_data gives its clients), and from the static leases,
# which a machine without nvram cannot give: what names cost when no name
# server is asked.
for c in $(seq 0 $((CLIENTS - 1))); do
  printf '1999999999 aa:bb:cc:dd:%02x:%02x 192.168.%d.%d client-%d *\n' \
    $((c / 256)) $((c % 256)) $((1 + c / 200)) $((10 + c % 200)) "$c"
done >"$WORK/dnsmasq.leases"
define report_1_names true - "$VETREL" flags=commandtype=3 "flags=startdate=$(ymd "$LAST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "flags=database=$T" \
  flags=hostname_only flags=namesources=static,leases "flags=leasefile=$WORK/dnsmasq.leases"
define report_all true - "$VETREL" flags=commandtype=3 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "flags=database=$T"
define floor_report_all true "$WORK/report_all.sql" sqlite3 "$T"
measure report_1 floor_report_1
measure report_1_names
measure report_all floor_report_all
io report_all "$T"
io floor_report_all "$T"
count report_1 floor_report_1 report_1_names
# The whole table under callgrind takes minutes: only on request (or small).
if [ "$QUICK" = 1 ] || [ "$FULL" = 1 ]; then count report_all floor_report_all; fi

# ---------------------------------------------------------------- views
progress "Per-day and month views"
VIEW=(flags=commandtype=12 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "flags=database=$T")
define daily_all true - "$VETREL" "${VIEW[@]}"
define daily_json true - "$VETREL" "${VIEW[@]}" flags=format=json
define floor_daily_all true "$WORK/daily_all.sql" sqlite3 "$T"
define monthly_all true - "$VETREL" flags=commandtype=13 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "flags=database=$T" flags=billingday=25
measure daily_all floor_daily_all
measure daily_json
measure monthly_all
if [ "$QUICK" = 1 ] || [ "$FULL" = 1 ]; then count daily_all floor_daily_all; fi

# ---------------------------------------------------------------- daily compression
progress "Daily compression"
define compress_1 "$(fresh "$T")" - "$VETREL" flags=commandtype=5 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$FIRST_DAY")" "flags=database=$W"
define compress_n "$(fresh "$T")" - "$VETREL" flags=commandtype=5 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$COMPRESS_LAST")" "flags=database=$W"
# The file rebuild that follows every delete, by itself.
define vacuum "$(fresh "$T")" - sqlite3 "$W" "VACUUM;"
measure compress_1
measure compress_n
measure vacuum
io compress_n "$W"
io vacuum "$W"

# ---------------------------------------------------------------- saved listings
progress "Report from saved listings"
SAVED=(flags=logfilepath="$DATA/saved/" flags=logfile-incomingprefix=traffic_in_ flags=logfile-outgoingprefix=traffic_out_)
define saved_1 true - "$VETREL" flags=commandtype=0 "flags=startdate=$(ymd "$LAST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "${SAVED[@]}"
define saved_all true - "$VETREL" flags=commandtype=0 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "${SAVED[@]}"
cat "$DATA"/saved/* >/dev/null  # every run reads the files from the page cache
measure saved_1
measure saved_all
count saved_1

# ---------------------------------------------------------------- table
fmt_time() {  # microseconds
  [ -n "${1:-}" ] || { echo "-"; return; }
  awk -v u="$1" 'BEGIN {
    if (u < 1000) printf "%d us", u; else if (u < 1000000) printf "%.1f ms", u / 1000;
    else printf "%.2f s", u / 1000000 }'
}
fmt_ir() { [ -n "${1:-}" ] && awk -v n="$1" 'BEGIN { printf "%.1f M", n / 1e6 }' || echo "-"; }
fmt_bytes() {
  [ -n "${1:-}" ] || { echo "-"; return; }
  awk -v b="$1" 'BEGIN { if (b < 1024) printf "%d B", b; else if (b < 1048576) printf "%.1f KB", b / 1024;
    else printf "%.1f MB", b / 1048576 }'
}
# verdict VALUE OP LIMIT: PASS or FAIL (OP is <= or >=), "-" without a value.
verdict() {
  [ -n "${1:-}" ] && [ "$1" != - ] || { echo "-"; return; }
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN { ok = (op == "<=") ? v <= l : v >= l; print ok ? "PASS" : "FAIL" }'
}
fmt_rss() { [ -n "${1:-}" ] && awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }' || echo "-"; }
ratio() { [ -n "${1:-}" ] && [ -n "${2:-}" ] && [ "$2" != 0 ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo "-"; }
rate() { [ -n "${1:-}" ] && [ "$1" != 0 ] && awk -v n="$2" -v u="$1" 'BEGIN { printf "%.0f", n / (u / 1e6) }' || echo "-"; }
per() { [ -n "${1:-}" ] && awk -v n="$2" -v u="$1" 'BEGIN { printf "%.1f us", u / n }' || echo "-"; }

TABLE=$WORK/table.txt
row() {  # LABEL KEY FLOORKEY LINES
  local label=$1 key=$2 floor=${3:-} lines=${4:-}
  local note=""
  case "${STATUS[$key]:-}" in
    0|"") ;;
    skipped) note="projected from 100 000 lines (BENCH_FULL=1 runs it)";;
    "prep failed") note="could not be prepared";;
    *) [[ $key == compress_* ]] || note="exit ${STATUS[$key]}";;
  esac
  local wall=${MED[$key]:-}
  [ "${STATUS[$key]:-}" = skipped ] && wall=""
  local best=${MIN[$key]:-}
  [ "${STATUS[$key]:-}" = skipped ] && best=""
  printf '%-34s %10s %10s %5s %8s %9s %10s %7s %7s %7s %8s  %s\n' "$label" \
    "$( [ "${STATUS[$key]:-}" = skipped ] && echo "~$(fmt_time "${MED[$key]}")" || fmt_time "$wall")" \
    "$(fmt_time "$best")" "${RUNS[$key]:-}" "$(fmt_rss "${RSS[$key]:-}")" "$(fmt_ir "${IR[$key]:-}")" \
    "$( [ -n "$floor" ] && fmt_time "${MED[$floor]:-}" || echo "")" \
    "$( [ -n "$floor" ] && ratio "$wall" "${MED[$floor]:-}" || echo "")" \
    "$( [ -n "$floor" ] && ratio "$best" "${MIN[$floor]:-}" || echo "")" \
    "$( [ -n "$floor" ] && ratio "${IR[$key]:-}" "${IR[$floor]:-}" || echo "")" \
    "$( [ -n "$lines" ] && rate "${MED[$key]:-}" "$lines" || echo "")" "$note"
}
{
  echo "vetrel benchmarks, $(date '+%F %H:%M')"
  echo "CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) threads;" \
    "disk: $(df -T "$WORK" | awk 'NR == 2 { print $1 " (" $2 ")" }'); SQLite $(sqlite3 --version | cut -d' ' -f1)"
  echo "wall: median of RUNS runs (best: the fastest); RSS: peak resident memory; Ir: instructions"
  echo "under callgrind; floor: median wall of the same SQL work done the cheapest way; x floor,"
  echo "x best, x Ir: ratio to the floor of the medians, of the fastest runs, of the instructions."
  echo "Standard output goes to /dev/null in every run."
  echo
  printf '%-34s %10s %10s %5s %8s %9s %10s %7s %7s %7s %8s\n' "operation" "wall" "best" "runs" "RSS" "Ir" "floor" "x floor" "x best" "x Ir" "lines/s"
  for n in $DNS_SIZES; do
    row "DNS import, $n lines" "dns_first_$n" "floor_dns_first_$n" "$n"
    row "DNS re-import, $n lines" "dns_again_$n" "floor_dns_again_$n" "$n"
    row "  unchanged, through its cursor" "dns_reread_$n"
    row "  grown by $APPEND lines, cursor" "dns_append_$n" "" "$APPEND"
    row "  those lines alone, same database" "dns_tail_$n" "" "$APPEND"
  done
  row "Live capture, 101 clients" capture_plain floor_capture_plain
  row "Live capture, 101 clients in both families" capture_dual ""
  row "Live capture, daily-only" capture_daily floor_capture_daily
  row "Live capture, named commands" capture_named floor_capture_named
  row "Report (cmd 3), 1 day" report_1 floor_report_1
  row "  with names from the lease file" report_1_names floor_report_1
  row "Report (cmd 3), $DAYS days" report_all floor_report_all
  row "Per-day view (cmd 12), $DAYS days" daily_all floor_daily_all
  row "  the same as JSON" daily_json floor_daily_all
  row "Month view (cmd 13), $DAYS days" monthly_all floor_daily_all
  row "Compression (cmd 5), 1 day" compress_1
  row "Compression (cmd 5), $COMPRESS_DAYS days" compress_n
  row "  of which: VACUUM of the file" vacuum
  row "Saved listings (cmd 0), 1 day" saved_1
  row "Saved listings (cmd 0), $DAYS days" saved_all
  echo
  echo "Views against the report of command 3 over the same $DAYS days:" \
    "per day x$(ratio "${MED[daily_all]:-}" "${MED[report_all]:-}")," \
    "month x$(ratio "${MED[monthly_all]:-}" "${MED[report_all]:-}")."
  echo
  echo "DNS import cost per line as the table grows (first import of the log's first lines):"
  printf '%-34s %8s %12s %12s %8s\n' "existing rows" "lines" "per line" "floor/line" "x floor"
  for r in 10000 1000000; do
    for variant in "" _noindex; do
      k=$r$variant
      [ -n "${MED[scale_$k]:-}" ] || continue
      printf '%-34s %8s %12s %12s %8s\n' "$r$( [ -n "$variant" ] && echo ", no indexes" || echo ", schema.sql indexes")" \
        "${SCALE_LINES[$k]}" "$(per "${MED[scale_$k]}" "${SCALE_LINES[$k]}")" \
        "$(per "${MED[floor_scale_$k]:-}" "${SCALE_LINES[$k]}")" "$(ratio "${MED[scale_$k]}" "${MED[floor_scale_$k]:-}")"
    done
  done
  echo
  echo "Database size (tables with the schema.sql indexes):"
  for f in traffic traffic_daily; do
    size=$(stat -c %s "$DATA/$f.db"); rows=$(sqlite3 "$DATA/$f.db" "SELECT count(*) FROM bandwidthusage;")
    printf '  %-20s %9d rows %12d bytes %6.1f bytes/row\n' "$f.db" "$rows" "$size" "$(awk -v s="$size" -v r="$rows" 'BEGIN { print s / r }')"
  done
  biggest=${DNS_SIZES##* }
  size=$(stat -c %s "$DATA/dns_after_$biggest.db"); rows=$(sqlite3 "$DATA/dns_after_$biggest.db" "SELECT count(*) FROM dnsusage;")
  printf '  %-20s %9d rows %12d bytes %6.1f bytes/row (dnsusage after %d log lines)\n' "dns_after_$biggest.db" "$rows" "$size" \
    "$(awk -v s="$size" -v r="$rows" 'BEGIN { print s / r }')" "$biggest"
  echo
  echo "DNS import beside both floors: the per-line floor (bench/dns_floor.cc, the import's"
  echo "statements one lookup at a time, what the import did before it aggregated) and the"
  echo "aggregating floor (bench/dns_aggregate_floor.cc: one read of a day's rows, one write per"
  echo "changed row). Wall: medians; Ir: instructions under callgrind."
  printf '%-34s %10s %10s %7s %10s %7s %8s %8s\n' "operation" "wall" "per-line" "x" "aggregate" "x" "Ir x pl" "Ir x agg"
  for n in $DNS_SIZES; do
    for kind in first again; do
      k=dns_${kind}_$n
      label="DNS import, $n lines"; [ "$kind" = again ] && label="DNS re-import, $n lines"
      printf '%-34s %10s %10s %7s %10s %7s %8s %8s\n' "$label" "$(fmt_time "${MED[$k]:-}")" \
        "$(fmt_time "${MED[floor_$k]:-}")" "$(ratio "${MED[$k]:-}" "${MED[floor_$k]:-}")" \
        "$(fmt_time "${MED[agg_floor_$k]:-}")" "$(ratio "${MED[$k]:-}" "${MED[agg_floor_$k]:-}")" \
        "$(ratio "${IR[$k]:-}" "${IR[floor_$k]:-}")" "$(ratio "${IR[$k]:-}" "${IR[agg_floor_$k]:-}")"
    done
  done
  echo
  echo "Bytes written to the database file and its journal by a first import:"
  printf '%-34s %12s %10s %12s %10s %12s %10s\n' "log" "vetrel" "per line" "per-line fl." "per line" "aggregate fl." "per line"
  for n in $DNS_SIZES; do
    k=dns_first_$n
    per() { [ -n "${1:-}" ] && awk -v b="$1" -v n="$n" 'BEGIN { printf "%.0f B", b / n }' || echo "-"; }
    printf '%-34s %12s %10s %12s %10s %12s %10s\n' "$n lines" "$(fmt_bytes "${DBW[$k]:-}")" "$(per "${DBW[$k]:-}")" \
      "$(fmt_bytes "${DBW[floor_$k]:-}")" "$(per "${DBW[floor_$k]:-}")" \
      "$(fmt_bytes "${DBW[agg_floor_$k]:-}")" "$(per "${DBW[agg_floor_$k]:-}")"
  done
  echo
  echo "Temporary files: the most space they took at once, outside the database's folder (/var/tmp,"
  echo "/tmp: RAM on a router) and in it, and all the bytes written to them:"
  printf '%-34s %14s %14s %14s\n' "operation" "peak outside" "peak beside db" "written"
  for k in report_all floor_report_all compress_n vacuum; do
    case $k in
      report_all) label="Report (cmd 3), $DAYS days";;
      floor_report_all) label="  its query in the sqlite3 shell";;
      compress_n) label="Compression (cmd 5), $COMPRESS_DAYS days";;
      vacuum) label="  VACUUM in the sqlite3 shell";;
    esac
    printf '%-34s %14s %14s %14s\n' "$label" "$(fmt_bytes "${TMP_OUT[$k]:-}")" "$(fmt_bytes "${TMP_IN[$k]:-}")" "$(fmt_bytes "${TMPW[$k]:-}")"
  done
  echo
  big=dns_first_$biggest
  agg_x=$(ratio "${MED[$big]:-}" "${MED[agg_floor_$big]:-}")
  speedup=$(ratio "${MED[floor_$big]:-}" "${MED[$big]:-}")
  written=$(ratio "${DBW[$big]:-}" "${DBW[floor_$big]:-}")
  echo "Goals$( [ "$QUICK" = 1 ] && echo " (small sizes here: they are set for the full run)"):"
  printf '  %-66s %8s  %s\n' "DNS import, $biggest lines: x the aggregating floor (at most 1.20)" "$agg_x" "$(verdict "$agg_x" "<=" 1.2)"
  printf '  %-66s %8s  %s\n' "DNS import, $biggest lines: times faster than per-line (at least 3.5)" "$speedup" "$(verdict "$speedup" ">=" 3.5)"
  printf '  %-66s %8s  %s\n' "DNS import, $biggest lines: bytes written x per-line (at most 0.10)" "$written" "$(verdict "$written" "<=" 0.1)"
  for k in report_all compress_n; do
    label="Report (cmd 3), $DAYS days"; [ "$k" = compress_n ] && label="Compression (cmd 5), $COMPRESS_DAYS days"
    mb=$( [ -n "${TMP_OUT[$k]:-}" ] && awk -v b="${TMP_OUT[$k]}" 'BEGIN { printf "%.2f", b / 1048576 }' || echo -)
    printf '  %-66s %8s  %s\n' "$label: temporary space outside the db folder, MB (at most 2)" "$mb" "$(verdict "$mb" "<=" 2)"
  done
  reread=$(ratio "${MED[dns_reread_$biggest]:-}" "${MED[$big]:-}")
  appended=$(ratio "${MED[dns_append_$biggest]:-}" "${MED[dns_first_10000]:-}")
  printf '  %-66s %8s  %s\n' "DNS re-read, unchanged $biggest lines: x its first import (at most 0.05)" "$reread" "$(verdict "$reread" "<=" 0.05)"
  printf '  %-66s %8s  %s\n' "DNS $APPEND lines appended to $biggest: x a $APPEND-line import (at most 2)" "$appended" "$(verdict "$appended" "<=" 2)"
  alone=$(ratio "${MED[dns_append_$biggest]:-}" "${MED[dns_tail_$biggest]:-}")
  printf '  %-66s %8s  %s\n' "  the same: x those lines as a log of their own, same db (at most 1.2)" "$alone" "$(verdict "$alone" "<=" 1.2)"
  if [ -n "${IR[dns_reread_10000]:-}" ]; then
    echo "  (Ir, 10000 lines: re-read x first import $(ratio "${IR[dns_reread_10000]}" "${IR[dns_first_10000]:-}"), $APPEND appended to 10000 x a 10000-line import $(ratio "${IR[dns_append_10000]:-}" "${IR[dns_first_10000]:-}"))"
  fi
  # The zeroing capture of 2026-12-21 (10.1 M instructions), which read no
  # snapshot and wrote none.
  cx=$(ratio "${IR[capture_plain]:-}" 10100000)
  printf '  %-66s %8s  %s\n' "Live capture, 101 clients: instructions x before (at most 1.10)" "$cx" "$(verdict "$cx" "<=" 1.1)"
  dx=$(ratio "${IR[capture_dual]:-}" "${IR[capture_plain]:-}")
  printf '  %-66s %8s  %s\n' "Live capture, both families: instructions x IPv4 only (at most 2)" "$dx" "$(verdict "$dx" "<=" 2)"
  rx=$(ratio "${MED[report_all]:-}" "${MED[floor_report_all]:-}")
  printf '  %-66s %8s  %s\n' "Report (cmd 3), $DAYS days: x its query in the shell (before: 0.99)" "$rx" "$(verdict "$rx" "<=" 0.99)"
  echo "  (The router builds' instruction goal is printed by bench/router.sh.)"
  echo
  echo "Total time: $((SECONDS - START_SECONDS)) s (data generation included when it ran)."
} | tee "$TABLE"
echo "Table kept in $TABLE"
