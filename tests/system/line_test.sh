# The whole line per device, against the real packet filter of each backend
# the machine has (legacy and nf_tables, iptables and ip6tables alike).
#
# A router namespace with a LAN bridge (br0) and a WAN link; on the LAN two
# clients with static leases and fixed hardware addresses and one client
# without a lease; a WAN host. IPv4 and IPv6 (ULA addresses, nodad). The
# transfers are TCP streams of known sizes (python3 on both ends).
#   - command 6 three times, then the chains flushed and made again: one
#     rule set per family each time;
#   - a download and an upload over IPv6 from a temporary address, the
#     address replaced by another one halfway: the client's row holds at
#     least the bytes sent, no more than its interface carried, and the
#     interface no more than 3 % above the row;
#   - both clients at once, each its own amount: no byte of one in the
#     other's row; the unleased client's traffic (both families) in the
#     unattributed row;
#   - every capture's rows add up to what the totals rules counted (within
#     3 %, exactly when nothing else moved);
#   - DNS lookups from the clients' IPv6 addresses stored under their
#     leases (the capture's record of the neighbour table);
#   - firmware-style QoS rules in the mangle table (packet marks in 0xf,
#     saved to and restored from the connection mark with --mask 0xf): the
#     same attribution;
#   - a connection opened from the WAN side to a client: only its first
#     packet (before the client's answer marks the connection) unattributed;
#   - a WAN counter far above the chain (traffic to the router itself) and
#     a module list that names the acceleration module (a /proc of the run's
#     own whose modules file says so): the capture and command 6 warn and
#     name the setting; the reports' JSON give the line and its share;
#   - a dynamic lease added between captures (command 6 gives it rules, its
#     row is keyed by its address with its hardware address in mac), then
#     expired (its IPv6 traffic unattributed again, its address row kept).
# All addresses exist only inside the namespaces made here.
. "$VETREL_SOURCE_DIR/tests/system/lib.sh"
need_root "the whole-line test"
need_tool ip sqlite3 python3

P=vl$$
CHAIN=vetrel-traffic-all
MAC1=02:00:00:00:79:01
MAC2=02:00:00:00:79:02
MAC3=02:00:00:00:79:03
LEASES="$MAC1<10.79.0.11<one>$MAC2<10.79.0.12<two>"

backends=""
for b in legacy nft; do
  if command -v "iptables-$b" >/dev/null 2>&1 && command -v "ip6tables-$b" >/dev/null 2>&1; then
    backends="$backends $b"
  else
    skip_part "iptables-$b or ip6tables-$b is not installed: that backend is not checked"
  fi
done
[ -n "$backends" ] || skip "neither the legacy nor the nf_tables iptables and ip6tables are installed"

# The WAN host's end: per connection a line "down N" (it sends N bytes) or
# "up N" (it reads N bytes, then answers "ok").
cat >flow.py <<'PY'
import socket, sys, threading
def serve(port):
    s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    s.bind(("::", port)); s.listen(16)
    while True:
        c, _ = s.accept()
        threading.Thread(target=handle, args=(c,), daemon=True).start()
def handle(c):
    f = c.makefile("rb")
    word, n = f.readline().split()
    n = int(n)
    if word == b"down":
        block = b"x" * 65536
        while n > 0:
            k = min(n, len(block)); c.sendall(block[:k]); n -= k
    else:
        while n > 0:
            d = f.read(min(n, 65536))
            if not d: break
            n -= len(d)
        c.sendall(b"ok\n")
    c.close()
def client(word, host, port, source, n):
    fam = socket.AF_INET6 if ":" in host else socket.AF_INET
    c = socket.socket(fam, socket.SOCK_STREAM)
    c.bind((source, 0)); c.settimeout(30); c.connect((host, port))
    c.sendall(("%s %d\n" % (word, n)).encode())
    got = 0
    if word == "down":
        while True:
            d = c.recv(65536)
            if not d: break
            got += len(d)
        assert got == n, (got, n)
    else:
        block = b"y" * 65536
        left = n
        while left > 0:
            k = min(left, len(block)); c.sendall(block[:k]); left -= k
        c.recv(16)
    c.close()
if sys.argv[1] == "serve":
    serve(int(sys.argv[2]))
else:
    client(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]))
PY

# net_up B: router ${P}Br, clients ${P}Bc1..3, WAN host ${P}Bu.
net_up() {
  local b=$1
  R=${P}${b}r U=${P}${b}u
  ip netns add "$R" || return 1
  on_exit "ip netns del $R; ip netns del $U; ip netns del ${P}${b}c1; ip netns del ${P}${b}c2; ip netns del ${P}${b}c3"
  ip netns add "$U" || return 1
  inr ip link set lo up
  inr sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
  inr ip link add br0 type bridge
  inr ip link set br0 up
  inr ip addr add 10.79.0.1/24 dev br0
  inr ip addr add fd79::1/64 dev br0 nodad
  for k in 1 2 3; do
    local c=${P}${b}c$k mac
    eval "mac=\$MAC$k"
    ip netns add "$c" || return 1
    ip link add eth0 netns "$c" address "$mac" type veth peer name "lan$k" netns "$R"
    inr ip link set "lan$k" master br0
    inr ip link set "lan$k" up
    ip netns exec "$c" ip link set lo up
    ip netns exec "$c" ip addr add "10.79.0.1$k/24" dev eth0
    ip netns exec "$c" ip addr add "fd79::1$k/64" dev eth0 nodad
    ip netns exec "$c" ip link set eth0 up
    ip netns exec "$c" ip route add default via 10.79.0.1
    ip netns exec "$c" ip -6 route add default via fd79::1
  done
  ip link add eth0 netns "$U" type veth peer name wan netns "$R"
  inr ip addr add 10.79.100.1/24 dev wan
  inr ip addr add fd79:100::1/64 dev wan nodad
  inr ip link set wan up
  ip netns exec "$U" ip link set lo up
  ip netns exec "$U" ip addr add 10.79.100.2/24 dev eth0
  ip netns exec "$U" ip addr add fd79:100::2/64 dev eth0 nodad
  ip netns exec "$U" ip link set eth0 up
  ip netns exec "$U" ip route add default via 10.79.100.1
  ip netns exec "$U" ip -6 route add default via fd79:100::1
  ip netns exec "$U" python3 "$TEST_TMP/flow.py" serve 7979 &
  local server=$!
  on_exit "kill $server"
  for k in 1 2 3; do
    ip netns exec "${P}${b}c$k" ping -c 1 -W 5 -q 10.79.100.2 >/dev/null || return 1
    ip netns exec "${P}${b}c$k" ping -6 -c 1 -W 5 -q fd79:100::2 >/dev/null || return 1
  done
}
inr() { ip netns exec "$R" "$@"; }

# use_backend B: vetrel's iptables, ip6tables and nvram.
use_backend() {
  B=$1
  BIN=$TEST_TMP/bin-$B
  mkdir -p "$BIN"
  ln -sf "$(command -v "iptables-$B")" "$BIN/iptables"
  ln -sf "$(command -v "ip6tables-$B")" "$BIN/ip6tables"
  cat >"$BIN/nvram" <<NVRAM
#!/bin/sh
case "\$*" in
  "get dhcpd_static") printf '%s' '$LEASES' ;;
  "get lan_ifname") echo br0 ;;
  *) echo "nvram: unexpected call: \$*" >&2; exit 1 ;;
esac
NVRAM
  chmod +x "$BIN/nvram"
}
vt() { ip netns exec "$R" env PATH="$BIN:$PATH" "$VETREL" "$@"; }
ipt() { inr "iptables-$B" "$@"; }
ip6t() { inr "ip6tables-$B" "$@"; }

# flow K WORD HOST SOURCE BYTES: a transfer from client K.
flow() { ip netns exec "${P}${B}c$1" python3 "$TEST_TMP/flow.py" "$2" "$3" 7979 "$4" "$5"; }
# iface K: the bytes client K's interface received and sent.
iface() { ip netns exec "${P}${B}c$1" sh -c 'echo $(( $(cat /sys/class/net/eth0/statistics/rx_bytes) )) $(( $(cat /sys/class/net/eth0/statistics/tx_bytes) ))'; }
# capture DB: one capture; row HOST DB TIME-CONDITION: "in out in6 out6".
capture() { run "cap" vt 2 "$1"; expect_eq "[$B] capture status" "$RUN_STATUS" 0; }
row() {
  sqlite3 "$2" "SELECT printf('%.0f %.0f %.0f %.0f', coalesce(sum(in_mb),0), coalesce(sum(out_mb),0), coalesce(sum(in6_bytes),0), coalesce(sum(out6_bytes),0)) FROM bandwidthusage WHERE host = '$1' ${3:-}"
}
# totals: bytes of both families' totals rules, in plus out.
totals() {
  { ipt -L "$CHAIN" -vnx; ip6t -L "$CHAIN" -vnx; } |
    awk 'NF == 8 && (($5 == "br0" && $6 == "*") || ($5 == "*" && $6 == "br0")) && $7 ~ /\/0$/ && $8 ~ /\/0$/ { s += $2 } END { printf "%.0f\n", s }'
}

setup_three_times() {
  echo "-- [$B] command 6 three times, a flush and a rebuild"
  local n
  for n in 1 2 3; do
    run setup$n vt 6
    expect_eq "[$B] setup $n: status" "$RUN_STATUS" 0
  done
  check "[$B] setup: no diagnostics" [ ! -s setup3.err ]
  ipt -S "$CHAIN" >v4.first
  ip6t -S "$CHAIN" >v6.first
  {
    echo "-N $CHAIN"
    echo "-A $CHAIN -s ::/128 -d ::/128 -i lo"
    echo "-A $CHAIN -o br0"
    echo "-A $CHAIN -i br0"
    echo "-A $CHAIN -i br0 -m mac --mac-source $MAC1 -j CONNMARK --set-xmark 0x10000/0xff0000"
    echo "-A $CHAIN -o br0 -m connmark --mark 0x10000/0xff0000"
    echo "-A $CHAIN -i br0 -m mac --mac-source $MAC2 -j CONNMARK --set-xmark 0x20000/0xff0000"
    echo "-A $CHAIN -o br0 -m connmark --mark 0x20000/0xff0000"
  } >v6.expected
  expect_file "[$B] ip6tables -S: one rule set" v6.first v6.expected
  expect_eq "[$B] iptables: the totals pair once" "$(grep -c -- '-[io] br0$' v4.first)" 2
  expect_eq "[$B] one IPv6 jump from FORWARD" "$(ip6t -S FORWARD | grep -c -- "-j $CHAIN")" 1
  ipt -F "$CHAIN"
  ip6t -F "$CHAIN"
  run rebuild vt 6
  ipt -S "$CHAIN" | grep -v -- '-i lo' >v4.rebuilt
  ip6t -S "$CHAIN" | grep -v -- '-i lo' >v6.rebuilt
  grep -v -- '-i lo' v4.first >v4.cmp
  grep -v -- '-i lo' v6.first >v6.cmp
  expect_file "[$B] after a flush: the same IPv4 rules" v4.rebuilt v4.cmp
  expect_file "[$B] after a flush: the same IPv6 rules" v6.rebuilt v6.cmp
}

# A capture, the flows given, a capture: the second one's rows.
attribution() {
  local db=$TEST_TMP/$B-$1.db
  rm -f "$db"
  make_db "$db"
  capture "$db"
  sqlite3 "$db" "DELETE FROM bandwidthusage"
  local t0 a0 a1 b0 c0
  t0=$(totals)
  a0=$(iface 1)
  echo "-- [$B] $1: IPv6 from a temporary address, replaced halfway"
  ip netns exec "${P}${B}c1" ip addr add fd79::a:11/64 dev eth0 nodad
  flow 1 down fd79:100::2 fd79::a:11 2500000
  flow 1 up fd79:100::2 fd79::a:11 500000
  ip netns exec "${P}${B}c1" ip addr del fd79::a:11/64 dev eth0
  ip netns exec "${P}${B}c1" ip addr add fd79::b:11/64 dev eth0 nodad
  flow 1 down fd79:100::2 fd79::b:11 2500000
  flow 1 up fd79:100::2 fd79::b:11 500000
  ip netns exec "${P}${B}c1" ip addr del fd79::b:11/64 dev eth0
  a1=$(iface 1)
  echo "-- [$B] $1: both clients at once, the unleased one too"
  b0=$(iface 2)
  c0=$(iface 3)
  flow 2 down fd79:100::2 fd79::12 3000000 &
  local f2=$!
  flow 3 down fd79:100::2 fd79::13 1000000 &
  local f3=$!
  flow 3 down 10.79.100.2 10.79.0.13 700000
  wait $f2 $f3
  sleep 0.2
  capture "$db"
  local t1
  t1=$(totals)
  # Each row against the bytes sent and against what the client's own
  # interface carried meanwhile (Ethernet headers and retransmissions
  # included): sent <= row <= interface <= row + 3 %.
  held "client 1, IPv6 down" 5000000 "$(row 10.79.0.11 "$db" | cut -d' ' -f3)" "$(delta "$a0" "$a1" 1)"
  held "client 1, IPv6 up" 1000000 "$(row 10.79.0.11 "$db" | cut -d' ' -f4)" "$(delta "$a0" "$a1" 2)"
  held "client 2, IPv6 down, at the same time" 3000000 "$(row 10.79.0.12 "$db" | cut -d' ' -f3)" \
    "$(delta "$b0" "$(iface 2)" 1)"
  # The unattributed row also holds the odd packet of the leased clients'
  # connections that no mark matched (their last ones): within 3 % of the
  # unleased client's interface either way.
  held_about "unattributed (the unleased client), both families down" 1700000 \
    "$(row unattributed "$db" | cut -d' ' -f1)" "$(delta "$c0" "$(iface 3)" 1)"
  expect_eq "[$B] client 2: no IPv4 bytes" "$(row 10.79.0.12 "$db" | awk '{ print $1 - $3, $2 - $4 }')" "0 0"
  # The IPv6 share in the JSON of the report.
  run json vt flags=commandtype=4 flags=startdate=today flags=enddate=today "flags=database=$db" \
    flags=format=json
  expect_eq "[$B] JSON: client 1's IPv6 download as stored" \
    "$(python3 -c 'import json,sys; d=json.load(sys.stdin); print([c["download6"] for c in d["clients"] if c["host"] == "10.79.0.11"][0])' <json.out)" \
    "$(row 10.79.0.11 "$db" | cut -d' ' -f3)"
  # The capture recorded the clients' IPv6 addresses: a DNS lookup from
  # client 2's address is stored under its lease address, one from an
  # address no lease holds (the unleased client) as unattributed.
  printf '%s router dnsmasq[1]: query[AAAA] six.test from fd79::12\n%s router dnsmasq[1]: query[AAAA] other.test from fd79::13\n' \
    "$(date '+%b %e %H:%M:%S')" "$(date '+%b %e %H:%M:%S')" >six.log
  run dns vt flags=commandtype=8 "flags=database=$db" flags=dnslogfile=six.log
  expect_eq "[$B] DNS lookups from IPv6 addresses under their clients" \
    "$(sqlite3 "$db" "SELECT website || '|' || host FROM dnsusage ORDER BY website" | tr '\n' ' ' | sed 's/ $//')" \
    "other.test|unattributed six.test|10.79.0.12"
  local sum
  sum=$(sqlite3 "$db" "SELECT printf('%.0f', sum(in_mb + out_mb)) FROM bandwidthusage")
  check "[$B] the rows ($sum) add up to the totals rules ($(( t1 - t0 ))) within 3 %" \
    awk -v a="$sum" -v b="$(( t1 - t0 ))" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(b > 0 && d <= b * 0.03) }'
}

# delta BEFORE AFTER FIELD: how far field 1 (received) or 2 (sent) moved.
delta() { echo "$1 $2" | awk -v f="$3" '{ print $(f + 2) - $f }'; }
# held_about WHAT SENT ROW INTERFACE: sent <= row, row and interface within 3 %.
held_about() {
  check "[$B] $1: $2 sent <= $3 stored, within 3 % of $4 on the interface" \
    awk -v s="$2" -v r="$3" -v i="$4" 'BEGIN { d = r - i; if (d < 0) d = -d; exit !(s <= r && d <= r * 0.03) }'
}
# held WHAT SENT ROW INTERFACE
held() {
  check "[$B] $1: $2 sent <= $3 stored <= $4 on the interface <= stored + 3 %" \
    awk -v s="$2" -v r="$3" -v i="$4" 'BEGIN { exit !(s <= r && r <= i && i <= r * 1.03) }'
}

qos_rules() {
  local t
  for t in ipt ip6t; do
    $t -t mangle -A PREROUTING -j CONNMARK --restore-mark --mask 0xf
    $t -t mangle -A FORWARD -j MARK --set-xmark 0x3/0xf
    $t -t mangle -A POSTROUTING -j CONNMARK --save-mark --mask 0xf
  done
}

# A connection opened from the WAN host to a client's listening socket:
# the first packet goes to the LAN before the client's answer marks the
# connection, so it alone is unattributed.
wan_side() {
  echo "-- [$B] a connection opened from the WAN side"
  local db=$TEST_TMP/$B-wan.db
  rm -f "$db"
  make_db "$db"
  ip netns exec "${P}${B}c1" python3 "$TEST_TMP/flow.py" serve 7980 &
  local server=$! k
  for k in $(seq 50); do
    ip netns exec "${P}${B}c1" ss -ltnH 2>/dev/null | grep -q ':7980 ' && break
    sleep 0.1
  done
  # The last packets of earlier connections settle first.
  sleep 1
  capture "$db"
  sqlite3 "$db" "DELETE FROM bandwidthusage"
  ip netns exec "$U" python3 "$TEST_TMP/flow.py" up fd79::11 7980 fd79:100::2 2000000
  kill "$server"
  wait "$server" 2>/dev/null
  capture "$db"
  check "[$B] from the WAN side: client 1's IPv6 download holds the 2000000 bytes sent" \
    test "$(row 10.79.0.11 "$db" | cut -d' ' -f3)" -ge 2000000
  local first
  first=$(row unattributed "$db" | cut -d' ' -f3,4)
  check "[$B] from the WAN side: only the first packet unattributed (in6 out6: $first)" \
    awk -v d="${first% *}" -v u="${first#* }" 'BEGIN { exit !(d > 0 && d <= 100 && u == 0) }'
}

# vtm ARGS...: vetrel in the router namespace, with a /proc of its own whose
# module list names the firmware's acceleration module (the rest of /proc
# as it is).
vtm() {
  inr unshare -m sh -c '
    real=$1 fake=$2 bin=$3; shift 3
    mount -t proc proc "$real" && mount -t tmpfs none "$fake" || exit 90
    for e in "$real"/*; do ln -s "$e" "$fake/${e##*/}"; done
    rm -f "$fake/modules"
    printf "nf_conntrack 98304 1 - Live 0x0\nctf 45056 0 - Live 0x0\n" >"$fake/modules"
    mount --bind "$fake" /proc || exit 90
    exec env PATH="$bin:$PATH" "$VETREL" "$@"' sh "$TEST_TMP/proc-real" "$TEST_TMP/proc-fake" "$BIN" "$@"
}

# Traffic to the router itself crosses the WAN interface and no forwarding
# rule: the line is far above what the chain counted.
acceleration() {
  echo "-- [$B] acceleration: a WAN counter far above the chain, the module loaded"
  local db=$TEST_TMP/$B-accel.db
  rm -f "$db"
  make_db "$db"
  mkdir -p "$TEST_TMP/proc-real" "$TEST_TMP/proc-fake"
  inr python3 "$TEST_TMP/flow.py" serve 7981 &
  local server=$! k
  for k in $(seq 50); do
    inr ss -ltnH 2>/dev/null | grep -q ':7981 ' && break
    sleep 0.1
  done
  run acc1 vtm 2 "$db" flags=wan-interface=wan
  expect_eq "[$B] acceleration: first capture status" "$RUN_STATUS" 0 || cat acc1.out acc1.err
  flow 1 down fd79:100::2 fd79::11 1000000
  ip netns exec "$U" python3 "$TEST_TMP/flow.py" up 10.79.100.1 7981 10.79.100.2 12000000
  kill "$server"
  wait "$server" 2>/dev/null
  run acc2 vtm 2 "$db" flags=wan-interface=wan
  expect_eq "[$B] acceleration: capture status" "$RUN_STATUS" 0
  check "[$B] capture: the module and the setting named" \
    grep -q 'kernel module ctf loaded.*nvram set ctf_disable=1' acc2.err
  check "[$B] capture: the chain counted far less than the WAN interface [wan]" \
    grep -q 'Warning: the accounting rules counted [0-9]* bytes of the [0-9]* that crossed the WAN interface \[wan\] since the last capture.*ctf_disable=1' acc2.err
  check "[$B] capture: the share attributed in its summary" \
    grep -q "^Share of the line's traffic attributed to clients: [0-9.]* % " acc2.out
  run acc6 vtm 6
  expect_eq "[$B] acceleration: command 6 status" "$RUN_STATUS" 0
  check "[$B] command 6: the module and the setting named" \
    grep -q 'kernel module ctf loaded.*nvram set ctf_disable=1' acc6.err
  # The line in the JSON of a report and of a view: the WAN bytes (the 12 MB
  # to the router among them) and the clients' share of them.
  local form
  for form in 4 12; do
    run "line$form" vt "flags=commandtype=$form" flags=startdate=today flags=enddate=today \
      "flags=database=$db" flags=format=json
    expect_eq "[$B] command $form JSON: the line and its share" "$(python3 -c '
import json, sys
line = json.load(sys.stdin)["line"]
ok = line["download"] >= 13000000 and 1000000 <= line["attributed"] <= 1100000 and \
  abs(line["attributed_percent"] - 100.0 * line["attributed"] / line["total"]) < 0.06
print("ok" if ok else line)' <"line$form.out")" "ok"
  done
}

# A client of the DHCP server's lease file: rules at command 6, its row by
# its address with its hardware address; once the lease is gone its IPv6
# traffic is no client's.
dynamic_leases() {
  echo "-- [$B] a dynamic lease added, and one expired, between captures"
  local db=$TEST_TMP/$B-dyn.db leases=$TEST_TMP/$B.leases
  rm -f "$db"
  make_db "$db"
  : >"$leases"
  capture_with() { run "$1" vt 2 "$db" "flags=leasefile=$leases"; expect_eq "[$B] $1: status" "$RUN_STATUS" 0; }
  capture_with dyn-cap1
  printf '%s %s 10.79.0.13 three 01:%s\n' "$(( $(date +%s) + 3600 ))" "$MAC3" "$MAC3" >"$leases"
  run dyn-setup vt 6 "flags=leasefile=$leases"
  expect_eq "[$B] command 6 with the lease: status" "$RUN_STATUS" 0
  check "[$B] command 6: the dynamic host found" grep -q 'Found dynamic host \[10.79.0.13\]' dyn-setup.out
  expect_eq "[$B] command 6: its IPv4 download rule" "$(ipt -S "$CHAIN" | grep -c -- '-d 10.79.0.13/32')" 1
  expect_eq "[$B] command 6: its IPv6 rule by its hardware address" "$(ip6t -S "$CHAIN" | grep -c -- "--mac-source $MAC3 -j CONNMARK --set-xmark 0x30000/0xff0000")" \
    1
  ip6t -S "$CHAIN" >dyn.rules
  sqlite3 "$db" "DELETE FROM bandwidthusage"
  flow 3 down fd79:100::2 fd79::13 1000000
  flow 3 down 10.79.100.2 10.79.0.13 500000
  capture_with dyn-cap2
  local r
  r=$(row 10.79.0.13 "$db")
  check "[$B] the dynamic client's row ($r): both families, IPv6 1000000 and more" \
    awk -v r="$r" 'BEGIN { split(r, a, " "); exit !(a[3] >= 1000000 && a[1] - a[3] >= 500000) }'
  expect_eq "[$B] the dynamic client's row: its hardware address" "$(sqlite3 "$db" "SELECT DISTINCT mac FROM bandwidthusage WHERE host = '10.79.0.13'")" \
    "$MAC3"
  check "[$B] the dynamic client's IPv6 bytes not unattributed" \
    test "$(row unattributed "$db" | cut -d' ' -f3)" -lt 10000
  # The lease expires: dnsmasq drops it from its file.
  : >"$leases"
  run dyn-setup2 vt 6 "flags=leasefile=$leases"
  expect_eq "[$B] command 6 after the expiry: status" "$RUN_STATUS" 0
  ip6t -S "$CHAIN" >dyn.rules2
  expect_file "[$B] command 6 after the expiry: no rule added or taken away" dyn.rules2 dyn.rules
  sqlite3 "$db" "DELETE FROM bandwidthusage"
  flow 3 down fd79:100::2 fd79::13 1000000
  flow 3 down 10.79.100.2 10.79.0.13 500000
  capture_with dyn-cap3
  check "[$B] after the expiry: the IPv6 bytes unattributed" \
    test "$(row unattributed "$db" | cut -d' ' -f3)" -ge 1000000
  check "[$B] after the expiry: the capture says no lease holds the address" \
    grep -q 'IPv6 clients of the chain whose hardware address no static lease holds: 1' dyn-cap3.err
  expect_eq "[$B] after the expiry: the address row keeps its IPv4 bytes, no hardware address" \
    "$(sqlite3 "$db" "SELECT CASE WHEN sum(in_mb) - sum(in6_bytes) >= 500000 THEN 'ok' ELSE sum(in_mb) END, max(mac) FROM bandwidthusage WHERE host = '10.79.0.13'")" "ok|"
}

for b in $backends; do
  net_up "$b" || { fail "[$b] cannot build the namespaces"; continue; }
  use_backend "$b"
  setup_three_times
  attribution plain
  qos_rules
  attribution qos
  wan_side
  acceleration
  dynamic_leases
done
finish
