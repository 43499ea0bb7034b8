# The live view (command 16) against the real packet filter of each backend
# the machine has (legacy and nf_tables, iptables and ip6tables alike).
#
# A router namespace with a LAN bridge (br0), one client with a static
# lease and a fixed hardware address, and a WAN host; the chains made by
# command 6. The flows are TCP streams paced at a known rate (python3 on
# both ends): a download over IPv4 and an upload over IPv6 at once.
#   - one JSON round: the client's download within 10 % of the IPv4 flow
#     and its IPv6 upload within 10 % of the IPv6 flow, both families in
#     the one row, the JSON parses, no rate is negative;
#   - the chain zeroed between the two readings (what a capture with named
#     commands does): the touched rates are null, never negative;
#   - the console view for two rounds: two blocks, status 0;
#   - interrupt and terminate end an endless view at once, status 0;
#   - nothing in the database's folder changes, the counters are never
#     zeroed by the view.
# All addresses exist only inside the namespaces made here; every flow is
# bounded in bytes and time.
. "$VETREL_SOURCE_DIR/tests/system/lib.sh"
need_root "the live view test"
need_tool ip sqlite3 python3

P=vv$$
CHAIN=vetrel-traffic-all
MAC1=02:00:00:00:7a:01
LEASES="$MAC1<10.78.0.11<one>"
DOWN_RATE=1000000
UP_RATE=500000

backends=""
for b in legacy nft; do
  if command -v "iptables-$b" >/dev/null 2>&1 && command -v "ip6tables-$b" >/dev/null 2>&1; then
    backends="$backends $b"
  else
    skip_part "iptables-$b or ip6tables-$b is not installed: that backend is not checked"
  fi
done
[ -n "$backends" ] || skip "neither the legacy nor the nf_tables iptables and ip6tables are installed"

# The WAN host's end: per connection a line "down N RATE" (it sends N bytes
# at RATE bytes per second) or "up N" (it reads N bytes, then answers).
cat >flow.py <<'PY'
import socket, sys, threading, time
def paced(sock, n, rate):
    block = b"x" * 8192
    start = time.monotonic()
    sent = 0
    while sent < n:
        k = min(n - sent, len(block))
        sock.sendall(block[:k])
        sent += k
        ahead = start + sent / rate - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)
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
    words = f.readline().split()
    n = int(words[1])
    if words[0] == b"down":
        paced(c, n, int(words[2]))
    else:
        while n > 0:
            d = f.read(min(n, 65536))
            if not d: break
            n -= len(d)
        c.sendall(b"ok\n")
    c.close()
def client(word, host, port, source, n, rate):
    fam = socket.AF_INET6 if ":" in host else socket.AF_INET
    c = socket.socket(fam, socket.SOCK_STREAM)
    c.bind((source, 0)); c.settimeout(30); c.connect((host, port))
    c.sendall(("%s %d %d\n" % (word, n, rate)).encode())
    if word == "down":
        got = 0
        while True:
            d = c.recv(65536)
            if not d: break
            got += len(d)
        assert got == n, (got, n)
    else:
        paced(c, n, rate)
        c.recv(16)
    c.close()
if sys.argv[1] == "serve":
    serve(int(sys.argv[2]))
else:
    client(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6]))
PY

# Checks of one JSON round: python3 live_check.py FILE HOST CHECK...
# where a check is FIELD=RATE (within 10 %), FIELD=null, or "all>=0".
cat >live_check.py <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert d["report"] == "live" and d["unit"] == "bytes per second", d
assert d["seconds"] > 0, d
rows = [c for c in d["clients"] if c["host"] == sys.argv[2]]
assert len(rows) == 1, d["clients"]
row = rows[0]
for check in sys.argv[3:]:
    if check == "all>=0":
        for c in d["clients"]:
            for k in ("download", "upload", "download6", "upload6"):
                assert c[k] is None or c[k] >= 0, c
        continue
    field, want = check.split("=")
    got = row[field]
    if want == "null":
        assert got is None, (field, got)
    else:
        assert got is not None and abs(got - int(want)) <= int(want) * 0.10, (field, got, want)
print(" ".join("%s=%s" % (k, row[k]) for k in ("name", "download", "upload", "download6", "upload6")))
PY

# net_up B: router ${P}Br, client ${P}Bc, WAN host ${P}Bu.
net_up() {
  local b=$1
  R=${P}${b}r U=${P}${b}u C=${P}${b}c
  ip netns add "$R" || return 1
  on_exit "ip netns del $R; ip netns del $U; ip netns del $C"
  ip netns add "$U" || return 1
  ip netns add "$C" || return 1
  inr ip link set lo up
  inr sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
  inr ip link add br0 type bridge
  inr ip link set br0 up
  inr ip addr add 10.78.0.1/24 dev br0
  inr ip addr add fd78::1/64 dev br0 nodad
  ip link add eth0 netns "$C" address "$MAC1" type veth peer name lan1 netns "$R"
  inr ip link set lan1 master br0
  inr ip link set lan1 up
  ip netns exec "$C" ip link set lo up
  ip netns exec "$C" ip addr add 10.78.0.11/24 dev eth0
  ip netns exec "$C" ip addr add fd78::11/64 dev eth0 nodad
  ip netns exec "$C" ip link set eth0 up
  ip netns exec "$C" ip route add default via 10.78.0.1
  ip netns exec "$C" ip -6 route add default via fd78::1
  ip link add eth0 netns "$U" type veth peer name wan netns "$R"
  inr ip addr add 10.78.100.1/24 dev wan
  inr ip addr add fd78:100::1/64 dev wan nodad
  inr ip link set wan up
  ip netns exec "$U" ip link set lo up
  ip netns exec "$U" ip addr add 10.78.100.2/24 dev eth0
  ip netns exec "$U" ip addr add fd78:100::2/64 dev eth0 nodad
  ip netns exec "$U" ip link set eth0 up
  ip netns exec "$U" ip route add default via 10.78.100.1
  ip netns exec "$U" ip -6 route add default via fd78:100::1
  ip netns exec "$U" python3 "$TEST_TMP/flow.py" serve 7878 &
  local server=$!
  on_exit "kill $server"
  ip netns exec "$C" ping -c 1 -W 5 -q 10.78.100.2 >/dev/null || return 1
  ip netns exec "$C" ping -6 -c 1 -W 5 -q fd78:100::2 >/dev/null || return 1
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
  "get wan_ifname") echo wan ;;
  *) echo "nvram: unexpected call: \$*" >&2; exit 1 ;;
esac
NVRAM
  chmod +x "$BIN/nvram"
}
# The view runs in the database's folder, so that a file it wrote there by
# mistake would show.
vt() { (cd "$DBDIR" && ip netns exec "$R" env PATH="$BIN:$PATH" "$VETREL" "$@"); }
VIEW="flags=commandtype=16 flags=namesources=static flags=leasefile="

# flows SECONDS: the IPv4 download and the IPv6 upload, in the background.
flows() {
  ip netns exec "$C" python3 "$TEST_TMP/flow.py" down 10.78.100.2 7878 10.78.0.11 \
    $(( DOWN_RATE * $1 )) "$DOWN_RATE" &
  FLOW4=$!
  ip netns exec "$C" python3 "$TEST_TMP/flow.py" up fd78:100::2 7878 fd78::11 \
    $(( UP_RATE * $1 )) "$UP_RATE" &
  FLOW6=$!
}
flows_done() {
  wait "$FLOW4"; expect_eq "[$B] the IPv4 flow ended well" "$?" 0
  wait "$FLOW6"; expect_eq "[$B] the IPv6 flow ended well" "$?" 0
}
folder() { find "$DBDIR" -printf '%p %s %T@\n' | sort; }
# counted: the bytes the IPv4 chain's rules counted so far.
counted() { inr "iptables-$B" -L "$CHAIN" -vnx | awk 'NR > 2 { s += $2 } END { printf "%.0f\n", s }'; }

live() {
  echo "-- [$B] the live view of a known flow"
  DBDIR=$TEST_TMP/db-$B
  mkdir -p "$DBDIR"
  make_db "$DBDIR/vetrel.db"
  run setup vt 6
  expect_status "[$B] command 6" 0
  run capture vt 2 vetrel.db
  expect_status "[$B] a capture before" 0
  folder >folder.before

  flows 6
  sleep 1
  run json vt $VIEW flags=format=json
  expect_status "[$B] JSON round: status" 0
  check "[$B] JSON round: nothing on standard error" [ ! -s json.err ]
  run check python3 live_check.py json.out 10.78.0.11 "download=$DOWN_RATE" "upload6=$UP_RATE" all\>=0
  expect_status "[$B] JSON round: the flows' rates within 10 % ($(cat check.out))" 0
  [ "$RUN_STATUS" = 0 ] || cat check.err json.out
  expect_eq "[$B] JSON round: the client's lease name and both families" \
    "$(python3 -c 'import json,sys; d=json.load(sys.stdin); c=[c for c in d["clients"] if c["host"] == "10.78.0.11"][0]; print(c["name"], d["ipv6"])' <json.out)" "one True"

  echo "-- [$B] the chain zeroed between the two readings"
  local before
  before=$(counted)
  vt $VIEW flags=format=json flags=interval=3 >zeroed.out 2>zeroed.err &
  local view=$!
  sleep 1.5
  inr "iptables-$B" -Z "$CHAIN"
  wait "$view"
  expect_eq "[$B] zeroed: status" "$?" 0
  run check python3 live_check.py zeroed.out 10.78.0.11 download=null all\>=0
  expect_status "[$B] zeroed: the IPv4 download unknown, nothing negative ($(cat check.out))" 0
  [ "$RUN_STATUS" = 0 ] || cat check.err zeroed.out
  flows_done

  echo "-- [$B] the console view, and its end by a signal"
  before=$(counted)
  run console vt $VIEW flags=interval=1 flags=rounds=2
  expect_status "[$B] console: status" 0
  expect_eq "[$B] console: two blocks, no terminal codes" \
    "$(grep -c '^Live rates of \[vetrel-traffic-all\] over ' console.out) $(grep -c '^10\.78\.0\.11 *one ' console.out) $(grep -c "$(printf '\033')" console.out)" "2 2 0"
  check "[$B] console: the view zeroed nothing" [ "$(counted)" -ge "$before" ]
  local sig started status
  for sig in INT TERM; do
    started=$(date +%s%N)
    (cd "$DBDIR" && exec ip netns exec "$R" env PATH="$BIN:$PATH" "$VETREL" $VIEW flags=interval=60) \
      >sig.out 2>sig.err &
    view=$!
    sleep 1
    kill -s "$sig" "$view"
    wait "$view"
    status=$?
    expect_eq "[$B] SIG$sig ends the endless view: status" "$status" 0
    check "[$B] SIG$sig: at once (under 5 s)" [ $(( ($(date +%s%N) - started) / 1000000000 )) -lt 5 ]
    check "[$B] SIG$sig: nothing on standard error" [ ! -s sig.err ]
  done

  folder >folder.after
  expect_file "[$B] the database's folder unchanged" folder.after folder.before
}

for b in $backends; do
  net_up "$b" || { fail "[$b] cannot build the namespaces"; continue; }
  use_backend "$b"
  live
done
finish
