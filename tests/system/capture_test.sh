# The live capture (command 2) and the rule setup (command 6) against the
# real packet filter, on each iptables backend the machine has (legacy and
# nf_tables): every byte the kernel counted is stored once, nothing is zeroed
# that is not stored or kept, and nothing is counted twice.
#
# A router namespace forwards between a client namespace and an upstream
# namespace. Beside the accounting chain that command 6 makes, a reference
# chain counts the same traffic and is never zeroed: what the captures
# stored (plus what a failed capture kept for the next one) must add up to
# its counters.
#   - command 6 three times over an existing empty chain, with a lease
#     written with /32 and one with a leading zero: one FORWARD jump, one
#     rule pair per client, the odd address refused, bytes not doubled;
#   - a steady flow while captures run back to back (legacy: no byte lost;
#     nf_tables: the loss is reported and stays under 1 %);
#   - a chain gone after a firewall restart, an existing empty chain, a full
#     small file system, a reader holding the database for 10 s, a trigger
#     that refuses a row, 150 clients, two rule rows of one client;
#   - kill -9 at moments early in a capture (figures only).
# All addresses exist only inside the namespaces made here.
. "$VETREL_SOURCE_DIR/tests/system/lib.sh"
need_root "the capture test"
need_tool ip ping sqlite3 mount

CHAIN=vetrel-traffic-all
REF=vtref
CLIENT=10.78.1.10
UPSTREAM=10.78.100.2
P=vs$$
NVRAM_LEASES='aa:01<10.78.1.10<laptop>aa:02<10.78.1.11/32<phone>aa:03<10.78.1.020<tv>'

backends=""
for b in legacy nft; do
  command -v "iptables-$b" >/dev/null 2>&1 && backends="$backends $b"
done
[ -n "$backends" ] || skip "neither iptables-legacy nor iptables-nft is installed"

# net_up NAME: router ${P}NAMEr, client ${P}NAMEc, upstream ${P}NAMEu.
# client 10.78.1.10/24 - router 10.78.1.1 | router 10.78.100.1 - upstream
# 10.78.100.2/24; 10.78.2.0/24 is routed to the client namespace too (the
# many-clients case puts its addresses there).
net_up() {
  local r=${P}$1r c=${P}$1c u=${P}$1u
  ip netns add "$r" || return 1
  on_exit "ip netns del $r; ip netns del $c; ip netns del $u"
  ip netns add "$c" && ip netns add "$u" || return 1
  ip netns exec "$r" ip link set lo up
  ip netns exec "$r" sysctl -qw net.ipv4.ip_forward=1
  ip link add eth0 netns "$c" type veth peer name lan netns "$r"
  ip link add eth0 netns "$u" type veth peer name wan netns "$r"
  ip netns exec "$r" ip addr add 10.78.1.1/24 dev lan
  ip netns exec "$r" ip addr add 10.78.100.1/24 dev wan
  ip netns exec "$r" ip link set lan up
  ip netns exec "$r" ip link set wan up
  ip netns exec "$r" ip route add 10.78.2.0/24 via "$CLIENT"
  ip netns exec "$c" ip link set lo up
  ip netns exec "$c" ip addr add "$CLIENT/24" dev eth0
  ip netns exec "$c" ip link set eth0 up
  ip netns exec "$c" ip route add default via 10.78.1.1
  ip netns exec "$u" ip link set lo up
  ip netns exec "$u" ip addr add "$UPSTREAM/24" dev eth0
  ip netns exec "$u" ip link set eth0 up
  ip netns exec "$u" ip route add default via 10.78.100.1
  ip netns exec "$c" ping -c 1 -W 5 -q "$UPSTREAM" >/dev/null
}

# use_backend NAME: the namespaces and the iptables of one backend, for the
# test's own calls (ipt) and for vetrel's (a bin folder first on PATH).
use_backend() {
  B=$1
  R=${P}${B}r C=${P}${B}c U=${P}${B}u
  BIN=$SYS_TMP/bin-$B
  mkdir -p "$BIN"
  ln -sf "$(command -v "iptables-$B")" "$BIN/iptables"
  cat >"$BIN/nvram" <<NVRAM
#!/bin/sh
[ "\$*" = "get dhcpd_static" ] || { echo "nvram: unexpected call: \$*" >&2; exit 1; }
printf '%s' '$NVRAM_LEASES'
NVRAM
  chmod +x "$BIN/nvram"
}
ipt() { ip netns exec "$R" "iptables-$B" "$@"; }
# vt ARGS...: vetrel in the router namespace with this backend's iptables.
vt() { ip netns exec "$R" env PATH="$BIN:$PATH" "$VETREL" "$@"; }

# sum_rules CHAIN MATCH: bytes of the chain's target-less rules whose
# "source destination" matches the awk regular expression (never zeroes).
sum_rules() {
  ipt -L "$1" -vnx | awk -v m="$2" 'NR > 2 && ($7 " " $8) ~ m { s += $2 } END { printf "%.0f\n", s }'
}
ref_bytes() { sum_rules "$REF" "$1"; }
chain_bytes() { sum_rules "$CHAIN" "$1"; }
# stored DB [WHERE]: the stored bytes in + out.
stored() {
  sqlite3 "$1" "SELECT printf('%.0f', coalesce(sum(in_mb + out_mb), 0)) FROM bandwidthusage ${2:-}"
}
# kept DB: the bytes a failed capture kept beside the database for the next.
kept() {
  if [ -e "$1.pending" ]; then
    sqlite3 "$1.pending" "SELECT printf('%.0f', coalesce(sum(in_bytes + out_bytes), 0)) FROM kept_capture"
  else
    echo 0
  fi
}
# burst NS TARGET COUNT SIZE: a fixed amount of pings.
burst() { ip netns exec "$1" ping -n -q -c "$3" -s "$4" -i 0.002 -W 2 "$2" >/dev/null; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "0.000"; else printf "%.3f\n", 100 * (b - a) / b }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
# new_db DB: an empty database (each backend's run starts afresh).
new_db() { rm -f "$1" "$1.pending"; make_db "$1"; }
# capture PREFIX DB [ARGS...]: one live capture.
capture() { local p=$1 db=$2; shift 2; run "$p" vt 2 "$db" "$@"; }

add_reference() {
  ipt -N "$REF"
  ipt -A "$REF" -d "$CLIENT"
  ipt -A "$REF" -s "$CLIENT"
  ipt -A "$REF" -d 10.78.2.0/24
  ipt -A "$REF" -s 10.78.2.0/24
  ipt -A "$REF" -d 10.78.2.1
  ipt -A FORWARD -j "$REF"
}

setup_rules() {
  echo "-- [$B] command 6 three times, over a chain that exists and is empty"
  ipt -N "$CHAIN"
  for i in 1 2 3; do
    run setup$i vt 6
    compare "[$B] command 6 run $i: exit status" 0 "$RUN_STATUS"
    compare "[$B] command 6 run $i: leases found" 1 \
      "$(grep -c '^Total Static DHCP hosts found in firmware \[3\]$' setup$i.out)"
  done
  compare "[$B] FORWARD: one jump into $CHAIN" 1 "$(ipt -S FORWARD | grep -c -- "-j $CHAIN\$")"
  printf '%s\n' "-N $CHAIN" "-A $CHAIN -d 10.78.1.10/32" "-A $CHAIN -s 10.78.1.10/32" \
    "-A $CHAIN -d 10.78.1.11/32" "-A $CHAIN -s 10.78.1.11/32" >chain.expected
  ipt -S "$CHAIN" >chain.actual
  compare_files "[$B] $CHAIN: one rule pair per client, 10.78.1.11/32 taken as 10.78.1.11" \
    chain.expected chain.actual
  check "[$B] the lease with a leading zero is refused with a message" \
    grep -q '10\.78\.1\.020' setup1.err
  compare "[$B] no rule for 10.78.1.16 (020 read as octal)" 0 "$(ipt -S | grep -c '10\.78\.1\.16')"
  add_reference
}

not_doubled() {
  echo "-- [$B] a known amount of pings is stored once"
  new_db scratch.db
  capture zero scratch.db
  new_db once.db
  burst "$C" "$UPSTREAM" 100 1000
  local ref
  ref=$(ref_bytes "$CLIENT")
  capture once once.db
  compare "[$B] capture after the pings: exit status" 0 "$RUN_STATUS"
  compare "[$B] stored bytes = the reference's (not doubled)" "$ref" "$(stored once.db)"
}

lossless() {
  local captures=$1
  echo "-- [$B] $captures captures back to back under a steady flow"
  new_db flow.db
  capture flow0 flow.db
  local ref0
  ref0=$(ref_bytes "$CLIENT")
  ip netns exec "$C" ping -n -q -i 0.001 -s 1200 "$UPSTREAM" >/dev/null 2>&1 &
  local flow=$!
  on_exit "kill $flow"
  local i failed=0 start now
  start=$(date +%s%N)
  for ((i = 1; i <= captures; i++)); do
    capture flow$i flow.db
    [ "$RUN_STATUS" = 0 ] || failed=$((failed + 1))
  done
  now=$(date +%s%N)
  kill "$flow"; wait "$flow" 2>/dev/null
  sleep 0.3
  capture flowend flow.db
  [ "$RUN_STATUS" = 0 ] || failed=$((failed + 1))
  local ref=$(( $(ref_bytes "$CLIENT") - ref0 )) got
  got=$(stored flow.db "WHERE host = '$CLIENT'")
  local loss
  loss=$(percent "$got" "$ref")
  echo "  [$B] $captures captures in $(( (now - start) / 1000000 )) ms; reference counted $ref bytes, stored $got: $loss % lost"
  echo "LOSSLESS $B captures=$captures reference=$ref stored=$got lost_percent=$loss" >>"$SYS_TMP/figures"
  compare "[$B] captures that failed" 0 "$failed"
  if [ "$B" = legacy ]; then
    compare "[$B] stored bytes under a steady flow = the reference's" "$ref" "$got"
  else
    check "[$B] no byte stored twice under a steady flow ($got <= $ref)" [ "$got" -le "$ref" ]
    check "[$B] bytes lost under a steady flow below 1 % ($loss %)" below "$loss" 1
  fi
}

gone_chain() {
  echo "-- [$B] the chain gone after a firewall restart"
  new_db gone.db
  ipt -D FORWARD -j "$CHAIN"; ipt -F "$CHAIN"; ipt -X "$CHAIN"
  burst "$C" "$UPSTREAM" 20 500
  local ref
  ref=$(ref_bytes "$CLIENT")
  capture gone gone.db
  compare "[$B] capture without the chain: exit status" 1 "$RUN_STATUS"
  check "[$B] capture without the chain: the message says to run command 6" \
    grep -q 'commandtype=6' gone.out gone.err
  # A zeroing command of the whole table must not run after a failed listing.
  capture gone-all gone.db "flags=iptables-get-stats-cmd=iptables -L $CHAIN -vnx" \
    "flags=iptables-clear-stats-cmd=iptables -Z"
  compare "[$B] named commands without the chain: exit status" 1 "$RUN_STATUS"
  compare "[$B] nothing zeroed after the failed listings (reference unchanged)" "$ref" "$(ref_bytes "$CLIENT")"
  compare "[$B] nothing stored" 0 "$(sqlite3 gone.db 'SELECT count(*) FROM bandwidthusage')"
  run setup-again vt 6
  compare "[$B] command 6 after the restart: FORWARD jumps into $CHAIN" 1 \
    "$(ipt -S FORWARD | grep -c -- "-j $CHAIN\$")"
  echo "-- [$B] an existing empty chain"
  ipt -F "$CHAIN"
  capture empty gone.db
  compare "[$B] capture of an empty chain: exit status" 0 "$RUN_STATUS"
  check "[$B] capture of an empty chain: no rows" grep -q '^\*NOTE: Total rows inserted = 0$' empty.out
  run setup-empty vt 6
  compare "[$B] command 6 over the emptied chain: FORWARD jumps into $CHAIN" 1 \
    "$(ipt -S FORWARD | grep -c -- "-j $CHAIN\$")"
  compare "[$B] command 6 over the emptied chain: rules" 4 "$(ipt -S "$CHAIN" | grep -c '^-A')"
}

# accounted NAME DB REF0 STORED0: what the captures stored and kept since
# the marks, plus what the counters still hold, = what the reference
# counted since its mark.
accounted() {
  local ref=$(( $(ref_bytes "$CLIENT") - $3 ))
  local got=$(( $(stored "$2") + $(kept "$2") - $4 + $(chain_bytes "$CLIENT") ))
  compare "[$B] $1: stored + kept + still counted = the reference's" "$ref" "$got"
}

full_disk() {
  echo "-- [$B] a full small file system"
  mkdir -p small
  mount -t tmpfs -o size=512k tmpfs small || { echo "  cannot mount a tmpfs here: skipped"; return; }
  on_exit "umount '$SYS_TMP/small'"
  new_db small/usage.db
  capture full0 small/usage.db
  local ref0 s0
  ref0=$(ref_bytes "$CLIENT"); s0=$(( $(stored small/usage.db) + $(kept small/usage.db) ))
  dd if=/dev/zero of=small/filler bs=4k 2>/dev/null
  burst "$C" "$UPSTREAM" 50 800
  local before
  before=$(chain_bytes "$CLIENT")
  capture full small/usage.db
  compare "[$B] capture on a full disk: exit status" 1 "$RUN_STATUS"
  capture full-daily small/usage.db flags=importdailyonly
  compare "[$B] daily-only capture on a full disk: exit status" 1 "$RUN_STATUS"
  check "[$B] capture on a full disk: a message about the space" \
    grep -qiE 'space|full' full.out full.err
  compare "[$B] capture on a full disk: counters not zeroed" "$before" "$(chain_bytes "$CLIENT")"
  rm small/filler
  capture full-after small/usage.db
  compare "[$B] with room again: exit status" 0 "$RUN_STATUS"
  accounted "full disk, then room again" small/usage.db "$ref0" "$s0"
  umount small
}

reader_lock() {
  echo "-- [$B] a reader holding the database for 10 s"
  new_db lock.db
  capture lock0 lock.db
  local ref0 s0
  ref0=$(ref_bytes "$CLIENT"); s0=$(stored lock.db)
  ( echo "BEGIN;"; echo "SELECT count(*) FROM bandwidthusage;"; sleep 10; echo "COMMIT;" ) |
    sqlite3 lock.db >/dev/null &
  local reader=$!
  on_exit "kill $reader"
  sleep 0.3
  burst "$C" "$UPSTREAM" 30 700
  local start=$(date +%s%N)
  capture locked lock.db
  echo "  [$B] capture beside the reader: status $RUN_STATUS after $(( ($(date +%s%N) - start) / 1000000 )) ms"
  compare "[$B] capture beside a reader: exit status" 1 "$RUN_STATUS"
  kill "$reader" 2>/dev/null; wait "$reader" 2>/dev/null
  capture unlocked lock.db
  compare "[$B] capture after the reader: exit status" 0 "$RUN_STATUS"
  accounted "reader holding the lock" lock.db "$ref0" "$s0"
}

refusing_trigger() {
  echo "-- [$B] a trigger that refuses an insert"
  new_db trig.db
  capture trig0 trig.db
  local ref0 s0
  ref0=$(ref_bytes "$CLIENT"); s0=$(stored trig.db)
  sqlite3 trig.db "CREATE TRIGGER refuse_insert BEFORE INSERT ON bandwidthusage WHEN NEW.host = '$CLIENT'
                   BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
  burst "$C" "$UPSTREAM" 40 600
  capture refused trig.db
  compare "[$B] capture with a refused insert: exit status" 1 "$RUN_STATUS"
  check "[$B] capture with a refused insert: the message names the kept file and the command" \
    grep -qF "kept in [trig.db.pending]; the next capture stores them first (vetrel flags=commandtype=2 flags=database=trig.db)" refused.out
  compare "[$B] capture with a refused insert: counters zeroed" 0 "$(chain_bytes "$CLIENT")"
  check "[$B] capture with a refused insert: bytes kept" [ "$(kept trig.db)" -gt 0 ]
  accounted "refused insert" trig.db "$ref0" "$s0"
  burst "$C" "$UPSTREAM" 40 600
  capture refused2 trig.db
  compare "[$B] the next capture, still refused: exit status" 1 "$RUN_STATUS"
  accounted "refused again" trig.db "$ref0" "$s0"
  sqlite3 trig.db "DROP TRIGGER refuse_insert;"
  burst "$C" "$UPSTREAM" 40 600
  capture healed trig.db
  compare "[$B] the capture after the trigger is gone: exit status" 0 "$RUN_STATUS"
  compare "[$B] it stored what was kept" 0 "$(kept trig.db)"
  accounted "after the trigger is gone" trig.db "$ref0" "$s0"
  capture healed2 trig.db
  accounted "kept amounts stored once" trig.db "$ref0" "$s0"

  echo "-- [$B] a trigger that refuses the update of a daily-only capture"
  new_db daily.db
  capture daily0 daily.db flags=importdailyonly
  ref0=$(ref_bytes "$CLIENT"); s0=$(stored daily.db)
  sqlite3 daily.db "CREATE TRIGGER refuse_update BEFORE UPDATE ON bandwidthusage WHEN NEW.host = '$CLIENT'
                    BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
  burst "$C" "$UPSTREAM" 40 600
  capture refused-daily daily.db flags=importdailyonly
  compare "[$B] daily-only capture with a refused update: exit status" 1 "$RUN_STATUS"
  compare "[$B] daily-only capture with a refused update: counters zeroed" 0 "$(chain_bytes "$CLIENT")"
  accounted "refused update" daily.db "$ref0" "$s0"
  sqlite3 daily.db "DROP TRIGGER refuse_update;"
  burst "$C" "$UPSTREAM" 40 600
  capture daily-healed daily.db flags=importdailyonly
  compare "[$B] the daily-only capture after the trigger is gone: exit status" 0 "$RUN_STATUS"
  accounted "daily-only, after the trigger is gone" daily.db "$ref0" "$s0"
  compare "[$B] daily-only: one row per client and day" 1 \
    "$(sqlite3 daily.db "SELECT count(*) FROM bandwidthusage WHERE host = '$CLIENT'")"
}

many_clients() {
  echo "-- [$B] 150 clients, one of them with two rule rows per direction"
  local k rules=rules.many
  {
    echo "*filter"
    for ((k = 1; k <= 150; k++)); do
      if [ "$k" = 1 ]; then
        printf -- '-A %s -d 10.78.2.1 -p icmp\n-A %s -d 10.78.2.1 -p udp\n' "$CHAIN" "$CHAIN"
        printf -- '-A %s -s 10.78.2.1 -p icmp\n-A %s -s 10.78.2.1 -p udp\n' "$CHAIN" "$CHAIN"
      else
        printf -- '-A %s -d 10.78.2.%d\n-A %s -s 10.78.2.%d\n' "$CHAIN" "$k" "$CHAIN" "$k"
      fi
      ip netns exec "$C" ip addr add "10.78.2.$k/32" dev eth0
    done
    echo "COMMIT"
  } >$rules
  ip netns exec "$R" "iptables-$B-restore" --noflush <$rules
  capture many0 scratch.db
  new_db many.db
  local ref0
  ref0=$(sum_rules "$REF" '10\.78\.2\.0/24')
  ip netns exec "$U" bash -c 'for ((k = 1; k <= 150; k++)); do
    printf "%*s" $((100 + k)) "" >"/dev/udp/10.78.2.$k/9"; done'
  burst "$U" 10.78.2.1 5 300
  sleep 0.3
  ipt -L "$CHAIN" -vnx >many.listing
  capture many many.db
  compare "[$B] capture of 150 clients: exit status" 0 "$RUN_STATUS"
  local ref=$(( $(sum_rules "$REF" '10\.78\.2\.0/24') - ref0 ))
  local got
  got=$(( $(stored many.db "WHERE host LIKE '10.78.2.%'") + $(kept many.db) ))
  compare "[$B] 150 clients: stored + kept bytes = the reference's" "$ref" "$got"
  compare "[$B] 150 clients: clients stored" 150 \
    "$(sqlite3 many.db "SELECT count(DISTINCT host) FROM bandwidthusage WHERE host LIKE '10.78.2.%'")"
  local one
  one=$(awk '$8 == "10.78.2.1" { s += $2 } END { print s + 0 }' many.listing)
  compare "[$B] two rule rows of one client add up (downloads of 10.78.2.1)" "$one" \
    "$(sqlite3 many.db "SELECT printf('%.0f', sum(in_mb)) FROM bandwidthusage WHERE host = '10.78.2.1'")"
  ipt -F "$CHAIN"
  run setup-many vt 6
}

# kill -9 at moments spread over a capture's run time. Each run first has
# a few pings to count; a run counts as lost when it zeroed the counters
# and neither stored nor kept what they held.
killed() {
  local runs=$1
  echo "-- [$B] kill -9 at moments spread over $runs captures (figures only)"
  new_db kill.db
  capture kill0 kill.db
  local start took i pid delay before rows kept_rows lost=0 zeroed=0
  start=$(date +%s%N)
  capture kill1 kill.db
  took=$(( ($(date +%s%N) - start) / 1000 ))
  for ((i = 0; i < runs; i++)); do
    burst "$C" "$UPSTREAM" 3 300
    before=$(chain_bytes "$CLIENT")
    rows=$(sqlite3 kill.db 'SELECT count(*) FROM bandwidthusage')
    kept_rows=$(kept kill.db)
    delay=$(awk -v i="$i" -v n="$runs" -v us="$took" 'BEGIN { printf "%.6f", us * i / n / 1000000 }')
    ip netns exec "$R" env PATH="$BIN:$PATH" "$VETREL" 2 kill.db >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    sleep 0.02
    if [ "$(chain_bytes "$CLIENT")" -lt "$before" ]; then
      zeroed=$((zeroed + 1))
      if [ "$(sqlite3 kill.db 'SELECT count(*) FROM bandwidthusage')" = "$rows" ] &&
         [ "$(kept kill.db)" = "$kept_rows" ]; then
        lost=$((lost + 1))
      fi
    fi
  done
  echo "  [$B] a capture takes $((took / 1000)) ms here; of $runs runs killed at 0..100 % of that, $zeroed zeroed the counters and $lost of those stored and kept nothing"
  echo "KILLED $B runs=$runs capture_ms=$((took / 1000)) zeroed=$zeroed lost=$lost" >>"$SYS_TMP/figures"
  compare "[$B] after the killed runs: database sound" ok "$(sqlite3 kill.db 'PRAGMA integrity_check')"
}

# The faults are tried on the router's own backend where the machine has it.
fault_backend=legacy
case " $backends " in *" legacy "*) ;; *) fault_backend=${backends# } ;; esac
for b in $backends; do
  net_up "$b" || { fail "[$b] cannot build the namespaces"; continue; }
  use_backend "$b"
  setup_rules
  not_doubled
  lossless 40
  if [ "$b" = "$fault_backend" ]; then
    gone_chain
    full_disk
    reader_lock
    refusing_trigger
    many_clients
    killed 20
  fi
done
echo "-- figures (the suite took ${SECONDS} s)"
sed 's/^/  /' "$SYS_TMP/figures"
[ -n "${VETREL_FIGURES:-}" ] && cp "$SYS_TMP/figures" "$VETREL_FIGURES"
finish
