#!/bin/bash
# Runs the benchmarks against the optimised build in BUILD_DIR and prints a
# table of the figures: wall time (median and fastest of hyperfine's runs),
# peak resident memory, instruction counts under callgrind, and the ratio to
# the floor of each operation that has one (the same SQL work done in the
# least possible way); for the DNS import beside both floors (the per-line
# statements, and the aggregating write), with the bytes written to the
# database file; the temporary files of the reports and the compression.
# Then the figures against the goals of bench/goals.tsv: a missed goal (one
# not marked known-missed there) makes the run end with 1.
#
#   bench/run.sh BUILD_DIR [GROUP...]   what `make bench` runs (about 12 minutes)
#     GROUP: dns, capture, report, views, compress, saved; all of them when
#     none is named (bench/run.sh build-bench dns: the DNS import alone)
#   BENCH_QUICK=1 bench/run.sh DIR    small sizes only, fewer runs
#   BENCH_CALLGRIND=0 ...             no instruction counts
#   BENCH_FULL=1 ...                  also the sizes that would run for long
#
# The floors of the capture and the views are the program's own statements:
# one run of the case with bench/preload/sql_trace.cc preloaded records every
# statement it ran, with its values, and the floor replays that record on the
# same database (bench/sql_replay.cc). The floor of the report is the
# statement the report prints, run by the sqlite3 shell; the DNS floors are
# the programs bench/dns_floor.cc (the import's per-line statements, from
# the library) and bench/dns_aggregate_floor.cc.
#
# Generated data lives in BUILD_DIR/bench-data and is made again only when
# the generator, the schema or the dates change. Every run happens without a
# network (the reports look client names up).
set -u -o pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ALL_GROUPS="dns capture report views compress saved"
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR [$(echo $ALL_GROUPS | tr ' ' '|')]..." >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
shift
for g in "$@"; do
  case " $ALL_GROUPS " in *" $g "*) ;; *) echo "$0: no benchmark group $g (groups: $ALL_GROUPS)" >&2; exit 2 ;; esac
done
GROUPS_RUN=${*:-$ALL_GROUPS}
wanted() { case " $GROUPS_RUN " in *" $1 "*) return 0 ;; esac; return 1; }
if [ -z "${VETREL_ISOLATED:-}" ]; then
  exec "$ROOT/scripts/isolated" bash "$0" "$BUILD" "$@"
fi

export TZ=UTC LANG=C LC_ALL=C
QUICK=${BENCH_QUICK:-0}
CALLGRIND=${BENCH_CALLGRIND:-1}
FULL=${BENCH_FULL:-0}
VETREL=$BUILD/vetrel
GEN=$BUILD/bench_gen_data
FLOOR=$BUILD/bench_dns_floor
AGG_FLOOR=$BUILD/bench_dns_aggregate_floor
REPLAY=$BUILD/bench_sql_replay
IO_COUNT=$BUILD/libbench_io_count.so
SQL_TRACE=$BUILD/libbench_sql_trace.so
for tool in "$VETREL" "$GEN" "$FLOOR" "$AGG_FLOOR" "$REPLAY"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DVETREL_BENCH=ON" >&2; exit 1; }
done
for lib in "$IO_COUNT" "$SQL_TRACE"; do
  [ -f "$lib" ] || { echo "missing $lib: build with -DVETREL_BENCH=ON" >&2; exit 1; }
done
for tool in sqlite3 hyperfine jq; do
  command -v $tool >/dev/null || { echo "$tool is needed (scripts/deps.sh bench)" >&2; exit 1; }
done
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
# Lines appended to a DNS log for the cursor cases (the table names them too,
# whichever groups ran).
APPEND=10000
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

# The first run of a case, under /usr/bin/time for the peak resident memory
# (and the pilot that sets the number of timed runs); prints its wall time.
first_run() {
  local key=$1 t0 t1 status
  bash -c "${C_PREP[$key]}" || { echo "prep failed" > "$RES/$key.status"; echo 0; return; }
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

# measure KEY...: the wall time (median and fastest), number of runs, peak
# memory and exit status of each case. The timed runs are hyperfine's: one
# warmup run (none for cases over 4 s, which the pilot run warmed), then a
# fixed number of runs set by the pilot, PREP before each, through bash,
# whose start hyperfine measures and takes off; its JSON export gives the
# figures. The cases of one call run one after the other (a case and its
# floor together, so that the machine's load of the moment weighs on both).
# Short operations get more runs: their times scatter more.
measure() {
  local keys=() key pilot=0 p runs=15 warmup=1
  for key in "$@"; do [ -n "${C_CMD[$key]:-}" ] && keys+=("$key"); done
  [ ${#keys[@]} -gt 0 ] || return 0
  local args=() commands=()
  for key in "${keys[@]}"; do
    p=$(first_run "$key")
    STATUS[$key]=$(cat "$RES/$key.status" 2>/dev/null || echo "prep failed")
    RSS[$key]=$(grep -E '^[0-9]+$' "$RES/$key.rss" 2>/dev/null | tail -1)
    [ "$p" -gt "$pilot" ] && pilot=$p
    args+=(--prepare "${C_PREP[$key]}")
    commands+=("${C_CMD[$key]} <$(q "${C_IN[$key]}") 2>>$(q "$RES/$key.err")")
  done
  if [ "$pilot" -gt 20000000 ]; then runs=2; elif [ "$pilot" -gt 4000000 ]; then runs=3;
  elif [ "$pilot" -gt 1000000 ]; then runs=5; elif [ "$pilot" -gt 300000 ]; then runs=7; fi
  [ "$QUICK" = 1 ] && [ "$runs" -gt 5 ] && runs=5
  [ "$pilot" -gt 4000000 ] && warmup=0
  local json=$RES/${keys[0]}.hyperfine.json
  if ! hyperfine --shell=bash --style=none --ignore-failure --warmup "$warmup" --runs "$runs" \
      --export-json "$json" "${args[@]}" "${commands[@]}" >/dev/null 2>"$RES/${keys[0]}.hyperfine.err"; then
    echo "hyperfine failed for ${keys[*]}: $(grep -v Warning "$RES/${keys[0]}.hyperfine.err" | head -3)" >&2
    return 0
  fi
  local i=0 median best
  while read -r median best; do
    key=${keys[$i]}
    MED[$key]=$(awk -v t="$median" 'BEGIN { printf "%.0f", t * 1e6 }')
    MIN[$key]=$(awk -v t="$best" 'BEGIN { printf "%.0f", t * 1e6 }')
    RUNS[$key]=$runs
    i=$((i + 1))
  done < <(jq -r '.results[] | "\(.median) \(.min)"' "$json")
}

# trace FLOORKEY KEY: FLOORKEY becomes the floor of case KEY, the program's
# own SQL work: one run of KEY (after its PREP) with bench/preload/sql_trace.cc
# preloaded records every statement it ran with its values, and FLOORKEY
# runs that record again with bench_sql_replay after the same PREP.
trace() {
  local floor=$1 key=$2 record=$WORK/$1.sql-trace
  rm -f "$record"
  bash -c "${C_PREP[$key]}" || return 0
  eval "BENCH_SQL_TRACE=$(q "$record") LD_PRELOAD=$(q "$SQL_TRACE") ${C_CMD[$key]}" \
    <"${C_IN[$key]}" >/dev/null 2>>"$RES/$key.err"
  if [ ! -s "$record" ]; then
    echo "no statements recorded for $key (is SQLite linked dynamically?)" >&2
    return 0
  fi
  define "$floor" "${C_PREP[$key]}" - "$REPLAY" "$W" "$record"
}

# count KEY...: instructions executed by each case under callgrind.
count() {
  [ "$CALLGRIND" = 1 ] || return 0
  local key
  for key in "$@"; do
    [ -n "${C_CMD[$key]:-}" ] || continue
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
  [ -n "${C_CMD[$key]:-}" ] || return 0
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
bench_dns() {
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
declare -gA SCALE_LINES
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
}

bench_capture() {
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
define capture_dual_daily "$(seeded6 "$DATA/traffic.db" "${CAP_DAILY[@]}")" - "${CAP_DAILY[@]}"
measure capture_dual
measure capture_dual_daily
count capture_dual capture_dual_daily
# The floors: the statements each capture ran, replayed (trace).
define capture_plain "$(seeded "$DATA/traffic.db" "${CAP_PLAIN[@]}")" - "${CAP_PLAIN[@]}"
trace floor_capture_plain capture_plain
define capture_daily "$(seeded "$DATA/traffic.db" "${CAP_DAILY[@]}")" - "${CAP_DAILY[@]}"
trace floor_capture_daily capture_daily
define capture_named "$(fresh "$DATA/traffic.db") && rm -f $(q "$WORK/listing6-now")" - "${CAP_NAMED[@]}"
trace floor_capture_named capture_named
measure capture_plain floor_capture_plain
measure capture_daily floor_capture_daily
measure capture_named floor_capture_named
count capture_plain floor_capture_plain capture_daily floor_capture_daily capture_named \
  floor_capture_named

}

# ---------------------------------------------------------------- database report
# printed_sql KEY FLOORKEY: FLOORKEY becomes the statement the report of
# case KEY prints ("Selecting SQL [...]"), run by the sqlite3 shell.
printed_sql() {
  local key=$1 floor=$2 sql=$WORK/$2.sql
  eval "${C_CMD[$key]}" <"${C_IN[$key]}" 2>/dev/null | sed -n 's/^Selecting SQL \[\(.*\)\]$/\1/p' >"$sql"
  if [ ! -s "$sql" ]; then
    echo "$key printed no statement" >&2
    return 0
  fi
  define "$floor" true "$sql" sqlite3 "$T"
}

bench_report() {
progress "Database report"
define report_1 true - "$VETREL" flags=commandtype=3 "flags=startdate=$(ymd "$LAST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "flags=database=$T"
printed_sql report_1 floor_report_1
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
printed_sql report_all floor_report_all
measure report_1 floor_report_1
measure report_1_names
measure report_all floor_report_all
io report_all "$T"
io floor_report_all "$T"
count report_1 floor_report_1 report_1_names
# The whole table under callgrind takes minutes: only on request (or small).
if [ "$QUICK" = 1 ] || [ "$FULL" = 1 ]; then count report_all floor_report_all; fi

}

# ---------------------------------------------------------------- views
bench_views() {
progress "Per-day and month views"
VIEW=(flags=commandtype=12 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "flags=database=$T")
define daily_all true - "$VETREL" "${VIEW[@]}"
define daily_json true - "$VETREL" "${VIEW[@]}" flags=format=json
trace floor_daily_all daily_all
define monthly_all true - "$VETREL" flags=commandtype=13 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "flags=database=$T" flags=billingday=25
measure daily_all floor_daily_all
measure daily_json
measure monthly_all
if [ "$QUICK" = 1 ] || [ "$FULL" = 1 ]; then count daily_all floor_daily_all; fi

}

# ---------------------------------------------------------------- daily compression
bench_compress() {
progress "Daily compression"
define compress_1 "$(fresh "$T")" - "$VETREL" flags=commandtype=5 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$FIRST_DAY")" "flags=database=$W"
define compress_n "$(fresh "$T")" - "$VETREL" flags=commandtype=5 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$COMPRESS_LAST")" "flags=database=$W"
# The file rebuild that follows every delete, by itself: the compression's
# own VACUUM statement, taken from the record of its statements and run
# alone on the file as it was before.
trace floor_compress_1 compress_1
tr '\0' '\n' <"$WORK/floor_compress_1.sql-trace" 2>/dev/null | grep '^VACUUM' | tr '\n' '\0' >"$WORK/vacuum.sql-trace"
if [ -s "$WORK/vacuum.sql-trace" ]; then
  define vacuum "$(fresh "$T")" - "$REPLAY" "$W" "$WORK/vacuum.sql-trace"
else
  echo "the compression ran no VACUUM" >&2
fi
measure compress_1
measure compress_n
measure vacuum
io compress_n "$W"
io vacuum "$W"

}

# ---------------------------------------------------------------- saved listings
bench_saved() {
progress "Report from saved listings"
SAVED=(flags=logfilepath="$DATA/saved/" flags=logfile-incomingprefix=traffic_in_ flags=logfile-outgoingprefix=traffic_out_)
define saved_1 true - "$VETREL" flags=commandtype=0 "flags=startdate=$(ymd "$LAST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "${SAVED[@]}"
define saved_all true - "$VETREL" flags=commandtype=0 "flags=startdate=$(ymd "$FIRST_DAY")" "flags=enddate=$(ymd "$LAST_DAY")" "${SAVED[@]}"
cat "$DATA"/saved/* >/dev/null  # every run reads the files from the page cache
measure saved_1
measure saved_all
count saved_1
}

T=$DATA/traffic.db
for g in $GROUPS_RUN; do "bench_$g"; done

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
  [ -n "${C_CMD[$key]:-}" ] || return 0  # a group not run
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
  echo "under callgrind; floor: median wall of the same SQL work done the cheapest way (the"
  echo "capture's and the views' own statements replayed, the statement the report prints in the"
  echo "sqlite3 shell, the DNS floor programs); x floor, x best, x Ir: ratio to the floor of the"
  echo "medians, of the fastest runs, of the instructions. Wall times are hyperfine's, on a shared"
  echo "machine they scatter by 20 % and more; instructions do not. Standard output to /dev/null."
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
  row "  daily-only, both families" capture_dual_daily ""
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
      vacuum) label="  its VACUUM, replayed alone";;
    esac
    printf '%-34s %14s %14s %14s\n' "$label" "$(fmt_bytes "${TMP_OUT[$k]:-}")" "$(fmt_bytes "${TMP_IN[$k]:-}")" "$(fmt_bytes "${TMPW[$k]:-}")"
  done
  echo
  echo "Total time: $((SECONDS - START_SECONDS)) s (data generation included when it ran)."
} | tee "$TABLE"

# The figures, one a line (case, measure, value), and the goals they are held to.
FIGURES=$WORK/figures.tsv
# The cases over a range are named for the full run's range (91 and 30
# days); a quick run's shorter ranges give them no figure here.
for k in "${!C_CMD[@]}"; do
  [ "${STATUS[$k]:-}" = skipped ] && continue  # projected, not measured
  if [ "$QUICK" = 1 ]; then
    case $k in *_all|compress_n) continue ;; esac
  fi
  for m in wall best ir dbwrite tmp_out; do
    case $m in
      wall) v=${MED[$k]:-} ;; best) v=${MIN[$k]:-} ;; ir) v=${IR[$k]:-} ;;
      dbwrite) v=${DBW[$k]:-} ;; tmp_out) v=${TMP_OUT[$k]:-} ;;
    esac
    [ -n "$v" ] && printf '%s\t%s\t%s\n' "$k" "$m" "$v"
  done
done | sort >"$FIGURES"
{
  echo
  echo "Goals (bench/goals.tsv)$( [ "$QUICK" = 1 ] && echo "; a quick run measures the small sizes only"):"
  "$ROOT/bench/check_goals.sh" "$FIGURES" host
} | tee -a "$TABLE"
goals=${PIPESTATUS[0]}
echo "Table kept in $TABLE, figures in $FIGURES"
exit "$goals"
