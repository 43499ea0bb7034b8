# Firewall and traffic for real: a router namespace forwarding between three
# client namespaces and an upstream namespace. The auto-setup (command 6)
# creates the accounting chain from a lease list, real pings cross the
# router, and each live capture (command 2) must store exactly what the
# kernel counted since the capture before, per client and direction, and
# leave the counters as they were (it never zeroes them); the
# reports (3, 4) must show the same totals in MB, and the purge (7) must keep
# today's rows. All addresses exist only inside the namespaces made here.
. "$VETREL_SOURCE_DIR/tests/system/lib.sh"
need_root "the firewall test"
need_tool ip iptables ping sqlite3

P=vt$$
R=${P}r
U=${P}u
CLIENTS="1 2 3"
CHAIN=vetrel-traffic-all
ip netns add "$R" 2>/dev/null || skip "cannot create network namespaces here"
on_exit "for n in $R $U ${P}c1 ${P}c2 ${P}c3; do ip netns del \$n; done"

inr() { ip netns exec "$R" "$@"; }
client_ip() { echo "10.77.$1.10"; }

# Topology: client k (10.77.k.10/24) - router (10.77.k.1) ... router
# (10.77.100.1) - upstream (10.77.100.2/24).
ip netns add "$U"
inr ip link set lo up
inr sysctl -qw net.ipv4.ip_forward=1
for k in $CLIENTS; do
  ip netns add "${P}c$k"
  ip link add eth0 netns "${P}c$k" type veth peer name "lan$k" netns "$R"
  inr ip addr add "10.77.$k.1/24" dev "lan$k"
  inr ip link set "lan$k" up
  ip netns exec "${P}c$k" ip addr add "$(client_ip "$k")/24" dev eth0
  ip netns exec "${P}c$k" ip link set eth0 up
  ip netns exec "${P}c$k" ip route add default via "10.77.$k.1"
done
ip link add eth0 netns "$U" type veth peer name wan netns "$R"
inr ip addr add 10.77.100.1/24 dev wan
inr ip link set wan up
ip netns exec "$U" ip addr add 10.77.100.2/24 dev eth0
ip netns exec "$U" ip link set eth0 up
ip netns exec "$U" ip route add default via 10.77.100.1
for k in $CLIENTS; do
  ip netns exec "${P}c$k" ping -c 1 -W 5 -q 10.77.100.2 >/dev/null ||
    { fail "client $k cannot reach upstream through the router namespace"; finish; }
done

echo "-- auto-setup from the lease list (command 6), twice"
mkdir bin
cat >bin/nvram <<'NVRAM'
#!/bin/sh
[ "$*" = "get dhcpd_static" ] || { echo "nvram: unexpected call: $*" >&2; exit 1; }
printf '%s' 'aa:bb:cc:dd:ee:01<10.77.1.10<laptop>aa:bb:cc:dd:ee:02<10.77.2.10<phone>aa:bb:cc:dd:ee:03<10.77.3.10<tv>'
NVRAM
chmod +x bin/nvram
RPATH="$TEST_TMP/bin:$PATH"
run setup1 inr env PATH="$RPATH" "$VETREL" 6
expect_eq "first setup: exit status" "$RUN_STATUS" 0
expect_eq "first setup: leases found" "$(grep -c '^Total Static DHCP hosts found in firmware \[3\]$' setup1.out)" 1
{
  echo "-N $CHAIN"
  echo "-A $CHAIN -s 0.0.0.0/32 -d 0.0.0.0/32 -i lo"
  for k in $CLIENTS; do
    echo "-A $CHAIN -d $(client_ip "$k")/32"
    echo "-A $CHAIN -s $(client_ip "$k")/32"
  done
} >chain.expected
inr iptables -S "$CHAIN" >chain.actual
expect_file "iptables -S $CHAIN after the first setup" chain.actual chain.expected
printf '%s\n' "-P FORWARD ACCEPT" "-A FORWARD -j $CHAIN" >forward.expected
inr iptables -S FORWARD >forward.actual
expect_file "iptables -S FORWARD: one jump into the chain" forward.actual forward.expected
inr iptables -S >all.first
run setup2 inr env PATH="$RPATH" "$VETREL" 6
expect_eq "second setup: exit status" "$RUN_STATUS" 0
inr iptables -S >all.second
expect_file "iptables -S after the second setup: nothing added" all.second all.first
expect_eq "second setup: rules added" "$(grep -c 'Adding new bandwidth capture rule' setup2.out)" 0

echo "-- leases with addresses no client has (0.0.0.0, broadcast, multicast, loopback)"
# iptables lists a rule for 0.0.0.0 as 0.0.0.0/0 (every address): taken as
# a lease it would count all traffic and add a new pair on every run.
mkdir bin-odd
cat >bin-odd/nvram <<'NVRAM'
#!/bin/sh
printf '%s' 'aa:bb:cc:dd:ee:01<10.77.1.10<laptop>aa:bb:cc:dd:ee:04<0.0.0.0<any>aa:bb:cc:dd:ee:05<255.255.255.255<all>aa:bb:cc:dd:ee:06<224.0.0.251<group>aa:bb:cc:dd:ee:07<127.0.0.1<self>'
NVRAM
chmod +x bin-odd/nvram
for n in 1 2 3; do
  run odd$n inr env PATH="$TEST_TMP/bin-odd:$PATH" "$VETREL" 6
  expect_eq "odd leases, run $n: exit status" "$RUN_STATUS" 0
  expect_eq "odd leases, run $n: each refused with its reason" "$(grep -c '^No rules added for host \[[0-9.]*\]: .*no client address' odd$n.err)" 4
  inr iptables -S >all.odd$n
  expect_file "odd leases, run $n: iptables -S unchanged" all.odd$n all.second
done

# ping_bytes NS TARGET COUNT SIZE: sends COUNT echo requests of SIZE data
# bytes and prints "sent_bytes received_bytes" as IP packet bytes.
ping_bytes() {
  local out
  out=$(ip netns exec "$1" ping -n -q -c "$3" -s "$4" -i 0.002 -W 2 "$2")
  echo "$out" | awk -v size="$4" '/packets transmitted/ {
    printf "%d %d\n", $1 * (size + 28), $4 * (size + 28) }'
}

# udp_bytes NS TARGET COUNT SIZE: sends COUNT datagrams of SIZE bytes one
# way (the receiver drops them without an answer) and prints their IP
# packet bytes. Pings count the same both ways; these make the directions
# differ.
udp_bytes() {
  ip netns exec "$1" bash -c 'for ((i = 0; i < $2; i++)); do
    printf "%*s" "$3" "" >"/dev/udp/$1/9"; done' _ "$2" "$3" "$4" || return 1
  echo $(($3 * ($4 + 28)))
}
for ns in "$U" "${P}c3"; do
  ip netns exec "$ns" iptables -A INPUT -p udp --dport 9 -j DROP
done

# kernel_counters: "address in out" per client from the chain's listing.
kernel_counters() {
  inr iptables -L "$CHAIN" -vnx | awk '
    $NF ~ /^10\.77\./ && $(NF-1) == "0.0.0.0/0" { inb[$NF] = $2 }
    $(NF-1) ~ /^10\.77\./ && $NF == "0.0.0.0/0" { outb[$(NF-1)] = $2 }
    END { for (a in inb) print a, inb[a], outb[a] }' | sort
}

declare -A SENT_IN SENT_OUT STORED_IN STORED_OUT
for k in $CLIENTS; do
  a=$(client_ip "$k"); SENT_IN[$a]=0; SENT_OUT[$a]=0; STORED_IN[$a]=0; STORED_OUT[$a]=0
done
make_db usage.db

# traffic ROUND: a fixed number of pings and datagrams of fixed sizes per
# client, both ways, bookkept as the bytes each direction must have counted.
traffic() {
  local round=$1 k a count size sent recv
  for k in $CLIENTS; do
    a=$(client_ip "$k")
    count=$((40 * k + 20 * round)); size=$((1400 - 300 * k + 100 * round))
    read -r sent recv < <(ping_bytes "${P}c$k" 10.77.100.2 "$count" "$size")
    SENT_OUT[$a]=$((SENT_OUT[$a] + sent)); SENT_IN[$a]=$((SENT_IN[$a] + recv))
    sent=$(udp_bytes "${P}c$k" 10.77.100.2 $((10 * k)) $((1000 + 100 * round)))
    SENT_OUT[$a]=$((SENT_OUT[$a] + sent))
  done
  a=$(client_ip 3)
  sent=$(udp_bytes "$U" "$a" $((25 * round)) 700)
  SENT_IN[$a]=$((SENT_IN[$a] + sent))
  # The upstream side starts traffic too: its requests are downloads.
  a=$(client_ip 2)
  read -r sent recv < <(ping_bytes "$U" "$a" $((30 * round)) 900)
  SENT_IN[$a]=$((SENT_IN[$a] + sent)); SENT_OUT[$a]=$((SENT_OUT[$a] + recv))
}

for round in 1 2; do
  echo "-- traffic round $round, then a live capture (command 2)"
  traffic "$round"
  kernel_counters >kernel.$round
  unset ROUND_IN ROUND_OUT
  declare -A ROUND_IN ROUND_OUT
  while read -r a in out; do
    ROUND_IN[$a]=$in; ROUND_OUT[$a]=$out
    echo "  kernel counted for $a: in $in bytes, out $out bytes"
  done <kernel.$round
  run capture$round inr "$VETREL" 2 usage.db
  expect_eq "capture $round: exit status" "$RUN_STATUS" 0
  [ -s capture$round.err ] && { echo "  capture $round stderr:"; sed 's/^/    /' capture$round.err; }
  kernel_counters >after.$round
  expect_file "capture $round: the counters are left as they were" after.$round kernel.$round
  expect_eq "capture $round: rows inserted" "$(grep -F '*NOTE: Total rows inserted' capture$round.out)" \
    "*NOTE: Total rows inserted = 3"
  for k in $CLIENTS; do
    a=$(client_ip "$k")
    # The counters run on since the chain was made; the captures together
    # stored them.
    STORED_IN[$a]=${ROUND_IN[$a]:-0}; STORED_OUT[$a]=${ROUND_OUT[$a]:-0}
    got=$(sqlite3 usage.db "SELECT printf('%.0f %.0f', sum(in_mb), sum(out_mb)) FROM bandwidthusage WHERE host = '$a'")
    expect_eq "after capture $round, stored bytes in/out for $a = the kernel's counters" \
      "$got" "${STORED_IN[$a]} ${STORED_OUT[$a]}"
  done
done
for k in $CLIENTS; do
  a=$(client_ip "$k")
  expect_eq "kernel counters for $a = bytes of the pings and datagrams sent (in out)" \
    "${STORED_IN[$a]} ${STORED_OUT[$a]}" "${SENT_IN[$a]} ${SENT_OUT[$a]}"
done
expect_eq "rows stored (two captures, three clients)" "$(sqlite3 usage.db 'SELECT count(*) FROM bandwidthusage')" 6

echo "-- console and HTML reports (commands 3 and 4) of today"
run report3 "$VETREL" 3 today today usage.db
run report4 "$VETREL" 4 today today usage.db
total_in=0; total_out=0
for k in $CLIENTS; do
  a=$(client_ip "$k")
  in=${STORED_IN[$a]}; out=${STORED_OUT[$a]}
  total_in=$((total_in + in)); total_out=$((total_out + out))
  printf 'Totals for host [%s]\tIncoming [%s MB]\tOutgoing [%s MB]\tTotal [%s MB]\n' \
    "$a" "$(mb "$in")" "$(mb "$out")" "$(mb $((in + out)))" >line.expected
  grep -F "Totals for host [$a]" report3.out >line.actual
  expect_eq "command 3 line for $a" "$(cat line.actual)" "$(cat line.expected)"
  row="<td class=\"rtitle\">$a</td>            <td class=\"dl\">$(mb "$in") MB</td>            <td class=\"ul\">$(mb "$out") MB</td>            <td class=\"total\">$(mb $((in + out))) MB</td>"
  expect_eq "command 4 rows holding $a's figures ($(mb "$in")/$(mb "$out")/$(mb $((in + out))) MB)" "$(grep -oF "$row" report4.out | wc -l)" \
    1
done
printf 'Totals for all hosts in filter\tIncoming [%s MB]\tOutgoing [%s MB]\tTotal [%s MB]\n' \
  "$(mb $total_in)" "$(mb $total_out)" "$(mb $((total_in + total_out)))" >line.expected
expect_eq "command 3 totals line" "$(grep -F 'Totals for all hosts' report3.out)" "$(cat line.expected)"

echo "-- purge (command 7) of rows older than 30 days"
sqlite3 usage.db "INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb) VALUES ('2001-01-01 00:00:00', '10.77.1.10', 5, 5)"
run purge "$VETREL" 7 usage.db flags=purgeoldrecords=30
expect_eq "command 7: exit status" "$RUN_STATUS" 0
expect_eq "command 7: deleted" "$(grep -F 'Total old rows deleted' purge.out)" "Total old rows deleted: [1]"
expect_eq "command 7: today's rows kept" "$(sqlite3 usage.db 'SELECT count(*) FROM bandwidthusage')" 6
expect_eq "command 7: database sound after the shrink" "$(sqlite3 usage.db 'PRAGMA integrity_check')" ok
grep -F 'check to shrink database' purge.out | sed 's/^/  df said: /'
finish
