# The live capture (command 2) and the rule setup (command 6) against the
# real packet filter, on each iptables backend the machine has (legacy and
# nf_tables): the capture never zeroes a counter and stores what each rule
# counted since the capture before, so every byte the kernel counted is
# stored exactly once, whatever kills, slows down or refuses a capture.
#
# A router namespace forwards between a client namespace and an upstream
# namespace. Beside the accounting chain that command 6 makes, a reference
# chain counts the same traffic and is never touched: what the captures
# stored since a quiet moment must equal what it counted since.
#   - command 6 three times over an existing empty chain, with a lease
#     written with /32 and one with a leading zero: one FORWARD jump, one
#     marker rule, one rule pair per client, the odd address refused;
#   - 60 captures back to back under a flood, plain then daily-only, and a
#     last one after the flood: exact;
#   - 100 captures killed at 0 to 30 ms under a flood, and as many with an
#     iptables that sleeps before it lists (and a few killed while a slow
#     one sleeps half a second), then one clean capture: exact;
#   - plain and daily-only captures mixed on one day: exact, one row each;
#   - the chain flushed and made again by command 6 under a flood, right
#     before a capture, and right after one with the next capture seconds
#     later (its counters then past the snapshot): no amount below 0 or
#     above the traffic since the flush, everything since the rebuild
#     stored, and no more lost than was counted between the last capture and
#     the rebuild;
#   - two captures started together, 20 times: exact;
#   - on one backend: a chain gone after a firewall restart, an empty chain,
#     a full small file system, a reader holding the database for 10 s, a
#     trigger that refuses a row, named commands that zero and keep what
#     they cannot store, 150 clients.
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
  if command -v "iptables-$b" >/dev/null 2>&1; then backends="$backends $b"
  else skip_part "iptables-$b is not installed: that backend is not checked"; fi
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
# test's own calls (ipt) and for vetrel's (a bin folder first on PATH); SLOW
# holds an iptables that sleeps SLOW_SECONDS (read at each call) first.
use_backend() {
  B=$1
  R=${P}${B}r C=${P}${B}c U=${P}${B}u
  BIN=$TEST_TMP/bin-$B
  SLOW=$TEST_TMP/slow-$B
  mkdir -p "$BIN" "$SLOW"
  ln -sf "$(command -v "iptables-$B")" "$BIN/iptables"
  cat >"$BIN/nvram" <<NVRAM
#!/bin/sh
[ "\$*" = "get dhcpd_static" ] || { echo "nvram: unexpected call: \$*" >&2; exit 1; }
printf '%s' '$NVRAM_LEASES'
NVRAM
  chmod +x "$BIN/nvram"
  cat >"$SLOW/iptables" <<WRAP
#!/bin/sh
sleep "\$(cat '$TEST_TMP/slow-seconds')"
exec '$(command -v "iptables-$B")' "\$@"
WRAP
  chmod +x "$SLOW/iptables"
}
ipt() { ip netns exec "$R" "iptables-$B" "$@"; }
# vt ARGS...: vetrel in the router namespace with this backend's iptables.
vt() { ip netns exec "$R" env PATH="$BIN:$PATH" "$VETREL" "$@"; }

# sum_rules CHAIN MATCH: bytes of the chain's target-less rules whose
# "source destination" matches the awk regular expression.
sum_rules() {
  ipt -L "$1" -vnx | awk -v m="$2" 'NR > 2 && ($7 " " $8) ~ m { s += $2 } END { printf "%.0f\n", s }'
}
ref_bytes() { sum_rules "$REF" "$1"; }
chain_bytes() { sum_rules "$CHAIN" "$1"; }
# stored DB [WHERE]: the stored bytes in + out.
stored() {
  sqlite3 "$1" "SELECT printf('%.0f', coalesce(sum(in_mb + out_mb), 0)) FROM bandwidthusage ${2:-}"
}
# kept DB: the bytes a failed capture with named commands kept for the next.
kept() {
  if [ -e "$1.pending" ]; then
    sqlite3 "$1.pending" "SELECT printf('%.0f', coalesce(sum(in_bytes + out_bytes), 0)) FROM kept_capture"
  else
    echo 0
  fi
}
# burst NS TARGET COUNT SIZE: a fixed amount of pings.
burst() { ip netns exec "$1" ping -n -q -c "$3" -s "$4" -i 0.002 -W 2 "$2" >/dev/null; }
# flood_on / flood_off: about 1000 pings a second of 1200 bytes from the
# client, each way through the router.
flood_on() {
  ip netns exec "$C" ping -n -q -i 0.001 -s 1200 "$UPSTREAM" >/dev/null 2>&1 &
  FLOOD=$!
  on_exit "kill $FLOOD"
}
flood_off() { kill "$FLOOD" 2>/dev/null; wait "$FLOOD" 2>/dev/null; sleep 0.3; }
# new_db DB: an empty database (each backend's run starts afresh).
new_db() { rm -f "$1" "$1.pending" "$1-journal"; make_db "$1"; }
# capture PREFIX DB [ARGS...]: one live capture.
capture() { local p=$1 db=$2; shift 2; run "$p" vt 2 "$db" "$@"; }
ms() { echo $(( $(date +%s%N) / 1000000 )); }
figure() { echo "$*" >>"$TEST_TMP/figures"; }

# mark DB: a capture at a quiet moment, and what the reference and the
# database hold then.
mark() {
  capture mark "$1"
  expect_eq "[$B] capture at the mark: exit status" "$RUN_STATUS" 0
  MARK_REF=$(ref_bytes "$CLIENT")
  MARK_STORED=$(stored "$1" "WHERE host = '$CLIENT'")
}
# exact NAME DB [ARGS...]: a last capture (with ARGS) at a quiet moment;
# what the captures stored since the mark = what the reference counted since.
exact() {
  capture last "$2" "${@:3}"
  expect_eq "[$B] $1: the last capture's exit status" "$RUN_STATUS" 0
  local ref=$(( $(ref_bytes "$CLIENT") - MARK_REF ))
  local got=$(( $(stored "$2" "WHERE host = '$CLIENT'") - MARK_STORED ))
  expect_eq "[$B] $1: stored = the reference's $ref bytes" "$got" "$ref"
  EXACT_REF=$ref
}
no_negative() {  # no_negative NAME DB
  expect_eq "[$B] $1: no amount below 0" "$(sqlite3 "$2" 'SELECT count(*) FROM bandwidthusage WHERE in_mb < 0 OR out_mb < 0')" \
    0
}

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
    expect_eq "[$B] command 6 run $i: exit status" "$RUN_STATUS" 0
    expect_eq "[$B] command 6 run $i: leases found" "$(grep -c '^Total Static DHCP hosts found in firmware \[3\]$' setup$i.out)" \
      1
  done
  expect_eq "[$B] FORWARD: one jump into $CHAIN" "$(ipt -S FORWARD | grep -c -- "-j $CHAIN\$")" 1
  printf '%s\n' "-N $CHAIN" "-A $CHAIN -s 0.0.0.0/32 -d 0.0.0.0/32 -i lo" \
    "-A $CHAIN -d 10.78.1.10/32" "-A $CHAIN -s 10.78.1.10/32" \
    "-A $CHAIN -d 10.78.1.11/32" "-A $CHAIN -s 10.78.1.11/32" >chain.expected
  ipt -S "$CHAIN" >chain.actual
  expect_file "[$B] $CHAIN: a marker, one rule pair per client, 10.78.1.11/32 taken as 10.78.1.11" \
    chain.actual chain.expected
  check "[$B] the marker holds the time it was made as its packet count" \
    awk -v now="$(date +%s)" '$5 == "lo" { found = 1; ok = ($1 > now - 60 && $1 <= now) } END { exit !(found && ok) }' \
    <(ipt -L "$CHAIN" -vnx)
  check "[$B] the lease with a leading zero is refused with a message" \
    grep -q '10\.78\.1\.020' setup1.err
  expect_eq "[$B] no rule for 10.78.1.16 (020 read as octal)" "$(ipt -S | grep -c '10\.78\.1\.16')" 0
  add_reference
}

# A known amount of pings is stored once, and a capture leaves the
# counters as they were.
not_doubled() {
  echo "-- [$B] a known amount of pings is stored once"
  new_db once.db
  mark once.db
  burst "$C" "$UPSTREAM" 100 1000
  local before
  before=$(chain_bytes "$CLIENT")
  exact "100 pings" once.db
  expect_eq "[$B] the capture left the counters as they were" "$(chain_bytes "$CLIENT")" "$before"
  expect_eq "[$B] the marker is no client" "$(sqlite3 once.db "SELECT count(*) FROM bandwidthusage WHERE host LIKE '0.0.0.0%'")" \
    0
}

# CAPTURES back to back under a flood, plain then daily-only.
flooded() {
  local captures=$1 mode
  for mode in plain daily; do
    echo "-- [$B] $captures $mode captures back to back under a flood"
    local args=""
    [ "$mode" = daily ] && args=flags=importdailyonly
    new_db flood-$mode.db
    mark flood-$mode.db
    flood_on
    local i failed=0 start now
    start=$(ms)
    for ((i = 1; i <= captures; i++)); do
      capture flood$i flood-$mode.db $args
      [ "$RUN_STATUS" = 0 ] || failed=$((failed + 1))
    done
    now=$(ms)
    flood_off
    expect_eq "[$B] $mode captures under a flood that failed" "$failed" 0
    exact "$captures $mode captures under a flood" flood-$mode.db $args
    local got
    got=$(( $(stored flood-$mode.db "WHERE host = '$CLIENT'") - MARK_STORED ))
    echo "  [$B] $captures $mode captures in $((now - start)) ms; the reference counted $EXACT_REF bytes, stored $got"
    figure "FLOOD $B mode=$mode captures=$captures ms=$((now - start)) reference=$EXACT_REF stored=$got"
    [ "$mode" = daily ] && expect_eq "[$B] daily-only under a flood: one row per client and day" "$(sqlite3 flood-daily.db "SELECT max(n) FROM (SELECT count(*) n FROM bandwidthusage GROUP BY host, date(log_datetime))")" \
      1
  done
}

# RUNS captures killed with -9 at a random moment 0 to 30 ms after their
# start, under a flood, with iptables as it is or (slow=SECONDS) an iptables
# that sleeps first; then one clean capture.
killed() {
  local runs=$1 slow=$2 path=$BIN what="iptables"
  [ "$slow" != 0 ] && { path=$SLOW; what="an iptables that sleeps $slow s first"; }
  echo "$slow" >"$TEST_TMP/slow-seconds"
  echo "-- [$B] $runs captures killed at 0 to 30 ms under a flood, with $what"
  new_db kill.db
  mark kill.db
  flood_on
  local i pid delay rows committed=0 before
  for ((i = 0; i < runs; i++)); do
    delay=$(printf '0.%03d' $((RANDOM % 31)))
    rows=$(sqlite3 kill.db 'SELECT count(*) FROM bandwidthusage' 2>/dev/null)
    ip netns exec "$R" env PATH="$path:$PATH" "$VETREL" 2 kill.db >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$(sqlite3 kill.db 'SELECT count(*) FROM bandwidthusage' 2>/dev/null)" != "$rows" ] &&
      committed=$((committed + 1))
  done
  flood_off
  # Listings left behind by killed runs end by themselves.
  sleep "$(awk -v s="$slow" 'BEGIN { print s + 0.2 }')"
  exact "$runs captures killed at random, with $what" kill.db
  echo "  [$B] of $runs killed runs, $committed had committed their rows; the reference counted $EXACT_REF bytes"
  figure "KILLED $B runs=$runs slow=$slow committed=$committed reference=$EXACT_REF"
  expect_eq "[$B] after the killed runs: database sound" "$(sqlite3 kill.db 'PRAGMA integrity_check')" ok
  no_negative "killed runs" kill.db
  check "[$B] the killed runs kept no file" test ! -e kill.db.pending
}

# A slow iptables (half a second) and the capture killed while it sleeps:
# the listing child finishes by itself afterwards; nothing is lost.
killed_while_slow() {
  echo "-- [$B] captures killed at 0.2 s while their iptables sleeps 0.5 s"
  echo 0.5 >"$TEST_TMP/slow-seconds"
  new_db slow.db
  mark slow.db
  local i pid
  for i in 1 2 3; do
    burst "$C" "$UPSTREAM" 20 600
    ip netns exec "$R" env PATH="$SLOW:$PATH" "$VETREL" 2 slow.db >/dev/null 2>&1 &
    pid=$!
    sleep 0.2
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  sleep 0.7
  expect_eq "[$B] killed while iptables slept: nothing stored" "$(( $(stored slow.db "WHERE host = '$CLIENT'") - MARK_STORED ))" \
    0
  exact "three captures killed while iptables slept" slow.db
}

# Plain and daily-only captures on one day: each capture's amount once.
mixed() {
  echo "-- [$B] plain and daily-only captures mixed on one day"
  new_db mixed.db
  mark mixed.db
  local mode i=0
  for mode in plain plain daily daily plain daily; do
    i=$((i + 1))
    burst "$C" "$UPSTREAM" $((10 * i)) 700
    if [ "$mode" = daily ]; then capture mixed$i mixed.db flags=importdailyonly; else capture mixed$i mixed.db; fi
    expect_eq "[$B] mixed capture $i ($mode): exit status" "$RUN_STATUS" 0
  done
  exact "plain, plain, daily, daily, plain, daily, daily" mixed.db flags=importdailyonly
  figure "MIXED $B reference=$EXACT_REF"
  # The mark and the three plain captures made rows; the daily-only ones
  # added into the latest of them.
  expect_eq "[$B] mixed: rows of the client today" "$(sqlite3 mixed.db "SELECT count(*) FROM bandwidthusage WHERE host = '$CLIENT' AND date(log_datetime) = date('now')")" \
    4
}

# rebuild: the chain flushed and made again by command 6, as the firewall
# script does after a restart.
rebuild() {
  ipt -F "$CHAIN"
  run rebuild vt 6
}

# The chain made again under a flood: right before a capture (A), and right
# after a capture (C, a second after A, so that its snapshot holds a second
# of traffic) with the next (B) two and a half seconds later, when the new
# counters are past those of the snapshot: only the marker tells B that they
# started again.
rebuilt() {
  echo "-- [$B] the chain made again under a flood, right before and right after a capture"
  new_db rebuild.db
  mark rebuild.db
  flood_on
  sleep 0.5
  local r_before_x r_flush1 r_rebuilt1 r_after_a r_before_c r_flush2 r_rebuilt2 r_before_b r_after_b
  local s_before_a s_after_a s_after_c s_after_b snap now_in
  r_before_x=$(ref_bytes "$CLIENT")
  capture x rebuild.db
  expect_eq "[$B] capture X, before the rebuilds: exit status" "$RUN_STATUS" 0
  r_flush1=$(ref_bytes "$CLIENT")
  rebuild
  r_rebuilt1=$(ref_bytes "$CLIENT")
  s_before_a=$(stored rebuild.db "WHERE host = '$CLIENT'")
  capture a rebuild.db
  expect_eq "[$B] capture A, right after the rebuild: exit status" "$RUN_STATUS" 0
  r_after_a=$(ref_bytes "$CLIENT")
  s_after_a=$(stored rebuild.db "WHERE host = '$CLIENT'")
  sleep 1
  r_before_c=$(ref_bytes "$CLIENT")
  capture c rebuild.db
  expect_eq "[$B] capture C, a second later: exit status" "$RUN_STATUS" 0
  s_after_c=$(stored rebuild.db "WHERE host = '$CLIENT'")
  r_flush2=$(ref_bytes "$CLIENT")
  rebuild
  r_rebuilt2=$(ref_bytes "$CLIENT")
  # The flood must carry the new rule's counter past the snapshot's before
  # B (on a busy machine the pings come slower: wait for it, at most 15 s).
  snap=$(sqlite3 rebuild.db "SELECT bytes FROM counter_snapshot WHERE client = '$CLIENT' AND direction = 0")
  local waited=0
  sleep 2.5
  now_in=$(sum_rules "$CHAIN" "^0.0.0.0/0 $CLIENT\$")
  while [ "$now_in" -le "$snap" ] && [ "$waited" -lt 50 ]; do
    sleep 0.25
    waited=$((waited + 1))
    now_in=$(sum_rules "$CHAIN" "^0.0.0.0/0 $CLIENT\$")
  done
  check "[$B] before capture B the new download counter ($now_in) is past the snapshot's ($snap)" \
    test "$now_in" -gt "$snap"
  r_before_b=$(ref_bytes "$CLIENT")
  capture b rebuild.db
  expect_eq "[$B] capture B, seconds after the rebuild: exit status" "$RUN_STATUS" 0
  check "[$B] capture B says the chain was made again" grep -q 'made again' b.out
  r_after_b=$(ref_bytes "$CLIENT")
  s_after_b=$(stored rebuild.db "WHERE host = '$CLIENT'")
  flood_off
  local got_a=$((s_after_a - s_before_a)) got_b=$((s_after_b - s_after_c))
  echo "  [$B] A stored $got_a bytes (the reference counted $((r_after_a - r_flush1)) from the flush to after A);" \
    "B stored $got_b (at least $((r_before_b - r_rebuilt2)), at most $((r_after_b - r_flush2)))"
  check "[$B] A stores no more than the traffic since the flush before it" test "$got_a" -le $((r_after_a - r_flush1))
  check "[$B] B stores everything since the rebuild before it" test "$got_b" -ge $((r_before_b - r_rebuilt2))
  check "[$B] B stores no more than the traffic since the flush before it" test "$got_b" -le $((r_after_b - r_flush2))
  no_negative "rebuilds" rebuild.db
  capture last rebuild.db
  local ref=$(( $(ref_bytes "$CLIENT") - MARK_REF ))
  local got=$(( $(stored rebuild.db "WHERE host = '$CLIENT'") - MARK_STORED ))
  # Lost at most: from capture X to the end of the first rebuild, and from
  # capture C to the end of the second.
  local bound=$(( (r_rebuilt1 - r_before_x) + (r_rebuilt2 - r_before_c) ))
  echo "  [$B] over the test the reference counted $ref bytes, the captures stored $got: $((ref - got)) lost," \
    "at most $bound counted between the captures before the rebuilds and the rebuilds"
  figure "REBUILD $B reference=$ref stored=$got lost=$((ref - got)) bound=$bound"
  check "[$B] nothing stored twice over the rebuilds ($got <= $ref)" test "$got" -le "$ref"
  check "[$B] lost no more than was counted between the last captures and the rebuilds" \
    test $((ref - got)) -le "$bound"
}

# Two captures started together, 20 times, under a flood.
together() {
  echo "-- [$B] two captures started together, 20 times, under a flood"
  new_db both.db
  mark both.db
  flood_on
  local i failed=0 p1 p2
  for ((i = 1; i <= 20; i++)); do
    vt 2 both.db >both1.out 2>&1 &
    p1=$!
    vt 2 both.db >both2.out 2>&1 &
    p2=$!
    wait "$p1" || failed=$((failed + 1))
    wait "$p2" || failed=$((failed + 1))
  done
  flood_off
  expect_eq "[$B] captures started together that failed" "$failed" 0
  exact "40 captures, two at a time" both.db
  figure "TOGETHER $B captures=40 reference=$EXACT_REF"
}

gone_chain() {
  echo "-- [$B] the chain gone after a firewall restart"
  new_db gone.db
  mark gone.db
  ipt -D FORWARD -j "$CHAIN"; ipt -F "$CHAIN"; ipt -X "$CHAIN"
  burst "$C" "$UPSTREAM" 20 500
  local ref
  ref=$(ref_bytes "$CLIENT")
  capture gone gone.db
  expect_eq "[$B] capture without the chain: exit status" "$RUN_STATUS" 1
  check "[$B] capture without the chain: the message says to run command 6" \
    grep -q 'commandtype=6' gone.out gone.err
  # A zeroing command of the whole table must not run after a failed listing.
  capture gone-all gone.db "flags=iptables-get-stats-cmd=iptables -L $CHAIN -vnx" \
    "flags=iptables-clear-stats-cmd=iptables -Z"
  expect_eq "[$B] named commands without the chain: exit status" "$RUN_STATUS" 1
  expect_eq "[$B] nothing zeroed after the failed listings (reference unchanged)" "$(ref_bytes "$CLIENT")" "$ref"
  expect_eq "[$B] nothing stored" "$(stored gone.db "WHERE host = '$CLIENT'")" "$MARK_STORED"
  run setup-again vt 6
  expect_eq "[$B] command 6 after the restart: FORWARD jumps into $CHAIN" "$(ipt -S FORWARD | grep -c -- "-j $CHAIN\$")" \
    1
  # What the chain counts from its new start is stored; what passed while
  # it was gone was never counted.
  MARK_REF=$(ref_bytes "$CLIENT")
  burst "$C" "$UPSTREAM" 30 500
  exact "the chain made again after a restart" gone.db
  check "[$B] the capture after the restart says the chain was made again" grep -q 'made again' last.out
  echo "-- [$B] an existing empty chain"
  ipt -F "$CHAIN"
  capture empty gone.db
  expect_eq "[$B] capture of an empty chain: exit status" "$RUN_STATUS" 0
  check "[$B] capture of an empty chain: no rows" grep -q '^\*NOTE: Total rows inserted = 0$' empty.out
  run setup-empty vt 6
  expect_eq "[$B] command 6 over the emptied chain: FORWARD jumps into $CHAIN" "$(ipt -S FORWARD | grep -c -- "-j $CHAIN\$")" \
    1
  expect_eq "[$B] command 6 over the emptied chain: the marker and the rules" "$(ipt -S "$CHAIN" | grep -c '^-A')" 5
}

full_disk() {
  echo "-- [$B] a full small file system"
  mkdir -p small
  mount -t tmpfs -o size=512k tmpfs small || { echo "  cannot mount a tmpfs here: skipped"; return; }
  on_exit "umount '$TEST_TMP/small'"
  new_db small/usage.db
  mark small/usage.db
  dd if=/dev/zero of=small/filler bs=4k 2>/dev/null
  burst "$C" "$UPSTREAM" 50 800
  capture full small/usage.db
  expect_eq "[$B] capture on a full disk: exit status" "$RUN_STATUS" 1
  capture full-daily small/usage.db flags=importdailyonly
  expect_eq "[$B] daily-only capture on a full disk: exit status" "$RUN_STATUS" 1
  check "[$B] capture on a full disk: a message about the space, and that nothing was zeroed" \
    grep -q 'disk is full.*' full.out
  check "[$B] capture on a full disk: the next capture stores it" grep -q 'the next capture stores this traffic' full.out
  rm small/filler
  exact "full disk, then room again" small/usage.db
  umount small
}

reader_lock() {
  echo "-- [$B] a reader holding the database for 10 s"
  new_db lock.db
  mark lock.db
  ( echo "BEGIN;"; echo "SELECT count(*) FROM bandwidthusage;"; sleep 10; echo "COMMIT;" ) |
    sqlite3 lock.db >/dev/null &
  local reader=$!
  on_exit "kill $reader"
  sleep 0.3
  burst "$C" "$UPSTREAM" 30 700
  local start
  start=$(ms)
  capture locked lock.db
  echo "  [$B] capture beside the reader: status $RUN_STATUS after $(( $(ms) - start )) ms"
  expect_eq "[$B] capture beside a reader: exit status" "$RUN_STATUS" 1
  kill "$reader" 2>/dev/null; wait "$reader" 2>/dev/null
  exact "reader holding the lock" lock.db
}

refusing_trigger() {
  echo "-- [$B] a trigger that refuses an insert"
  new_db trig.db
  mark trig.db
  sqlite3 trig.db "CREATE TRIGGER refuse_insert BEFORE INSERT ON bandwidthusage WHEN NEW.host = '$CLIENT'
                   BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
  burst "$C" "$UPSTREAM" 40 600
  local before
  before=$(chain_bytes "$CLIENT")
  capture refused trig.db
  expect_eq "[$B] capture with a refused insert: exit status" "$RUN_STATUS" 1
  check "[$B] capture with a refused insert: the message says nothing was zeroed" \
    grep -qF "Nothing was stored and no counter was zeroed: the next capture stores this traffic" refused.out
  expect_eq "[$B] capture with a refused insert: counters as they were" "$(chain_bytes "$CLIENT")" "$before"
  check "[$B] capture with a refused insert: no kept file" test ! -e trig.db.pending
  burst "$C" "$UPSTREAM" 40 600
  capture refused2 trig.db
  expect_eq "[$B] the next capture, still refused: exit status" "$RUN_STATUS" 1
  sqlite3 trig.db "DROP TRIGGER refuse_insert;"
  burst "$C" "$UPSTREAM" 40 600
  exact "refused twice, then stored" trig.db

  echo "-- [$B] a trigger that refuses the update of a daily-only capture"
  new_db daily.db
  capture daily0 daily.db flags=importdailyonly
  MARK_REF=$(ref_bytes "$CLIENT"); MARK_STORED=$(stored daily.db "WHERE host = '$CLIENT'")
  sqlite3 daily.db "CREATE TRIGGER refuse_update BEFORE UPDATE ON bandwidthusage WHEN NEW.host = '$CLIENT'
                    BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
  burst "$C" "$UPSTREAM" 40 600
  capture refused-daily daily.db flags=importdailyonly
  expect_eq "[$B] daily-only capture with a refused update: exit status" "$RUN_STATUS" 1
  sqlite3 daily.db "DROP TRIGGER refuse_update;"
  burst "$C" "$UPSTREAM" 40 600
  capture daily-healed daily.db flags=importdailyonly
  expect_eq "[$B] the daily-only capture after the trigger is gone: exit status" "$RUN_STATUS" 0
  exact "daily-only, refused then stored" daily.db flags=importdailyonly
  expect_eq "[$B] daily-only: one row per client and day" "$(sqlite3 daily.db "SELECT count(*) FROM bandwidthusage WHERE host = '$CLIENT'")" \
    1
}

# Named commands list and zero as given, and what they cannot store they
# keep for the next capture, a default one too. (They store the counters as
# they read them: the chain is zeroed first, so that the default capture of
# the mark has stored nothing of what they read.)
named_commands() {
  echo "-- [$B] named commands that zero, a refused store, then a default capture"
  new_db named.db
  ipt -Z "$CHAIN"
  mark named.db
  local named=("flags=iptables-get-stats-cmd=iptables -L $CHAIN -vnx" "flags=iptables-clear-stats-cmd=iptables -Z $CHAIN")
  burst "$C" "$UPSTREAM" 40 600
  capture named1 named.db "${named[@]}"
  expect_eq "[$B] a capture with named commands: exit status" "$RUN_STATUS" 0
  expect_eq "[$B] the named zeroing ran" "$(chain_bytes "$CLIENT")" 0
  sqlite3 named.db "CREATE TRIGGER refuse_insert BEFORE INSERT ON bandwidthusage WHEN NEW.host = '$CLIENT'
                    BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
  burst "$C" "$UPSTREAM" 40 600
  capture named2 named.db "${named[@]}"
  expect_eq "[$B] named commands with a refused insert: exit status" "$RUN_STATUS" 1
  check "[$B] named commands with a refused insert: the message names the kept file" \
    grep -qF "kept in [named.db.pending]; the next capture stores them first" named2.out
  check "[$B] named commands with a refused insert: bytes kept" [ "$(kept named.db)" -gt 0 ]
  sqlite3 named.db "DROP TRIGGER refuse_insert;"
  burst "$C" "$UPSTREAM" 40 600
  exact "named commands, a kept capture, default captures" named.db
  check "[$B] the default capture stored the kept amounts" grep -q 'Rows stored from the kept amounts' last.out
  expect_eq "[$B] kept amounts stored once" "$(kept named.db)" 0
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
  new_db many.db
  capture many0 many.db
  local ref0 s0
  ref0=$(sum_rules "$REF" '10\.78\.2\.0/24')
  s0=$(stored many.db "WHERE host LIKE '10.78.2.%'")
  ip netns exec "$U" bash -c 'for ((k = 1; k <= 150; k++)); do
    printf "%*s" $((100 + k)) "" >"/dev/udp/10.78.2.$k/9"; done'
  burst "$U" 10.78.2.1 5 300
  sleep 0.3
  capture many many.db
  expect_eq "[$B] capture of 150 clients: exit status" "$RUN_STATUS" 0
  local ref=$(( $(sum_rules "$REF" '10\.78\.2\.0/24') - ref0 ))
  expect_eq "[$B] 150 clients: stored bytes = the reference's" "$(( $(stored many.db "WHERE host LIKE '10.78.2.%'") - s0 ))" \
    "$ref"
  expect_eq "[$B] 150 clients: clients stored" "$(sqlite3 many.db "SELECT count(DISTINCT host) FROM bandwidthusage WHERE host LIKE '10.78.2.%'")" \
    150
  expect_eq "[$B] two rule rows of one client add up (downloads of 10.78.2.1)" \
    "$(sqlite3 many.db "SELECT printf('%.0f', sum(in_mb)) FROM bandwidthusage WHERE host = '10.78.2.1'")" \
    "$(sum_rules "$REF" '^0\.0\.0\.0/0 10\.78\.2\.1$')"
  ipt -F "$CHAIN"
  run setup-many vt 6
}

# The faults are tried on the router's own backend where the machine has it.
fault_backend=legacy
case " $backends " in *" legacy "*) ;; *) fault_backend=${backends# } ;; esac
for b in $backends; do
  net_up "$b" || { fail "[$b] cannot build the namespaces"; continue; }
  use_backend "$b"
  setup_rules
  not_doubled
  flooded 60
  killed 100 0
  killed 100 0.01
  killed_while_slow
  mixed
  rebuilt
  together
  if [ "$b" = "$fault_backend" ]; then
    gone_chain
    full_disk
    reader_lock
    refusing_trigger
    named_commands
    many_clients
  fi
done
echo "-- figures (the suite took ${SECONDS} s)"
sed 's/^/  /' "$TEST_TMP/figures"
[ -n "${VETREL_FIGURES:-}" ] && cp "$TEST_TMP/figures" "$VETREL_FIGURES"
finish
