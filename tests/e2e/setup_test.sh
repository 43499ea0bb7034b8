# Command 6 end to end against stand-ins for nvram and iptables (first on
# PATH, recording their calls; the stand-in chain keeps the rules that runs
# append, so a later run sees them).
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
EXPECTED=$VETREL_SOURCE_DIR/tests/e2e/expected
FAKES=$VETREL_SOURCE_DIR/tests/fixtures/setup
export PATH="$FAKES:$PATH"
export VETREL_FAKE_DIR="$PWD/fake"
mkdir -p "$VETREL_FAKE_DIR"

# Never reach the real packet filter.
if [ "$(command -v iptables)" != "$FAKES/iptables" ] || [ "$(command -v nvram)" != "$FAKES/nvram" ]; then
  fail "the stand-in commands are not first on PATH"
  finish
fi

leases() { printf '%s' "$1" >"$VETREL_FAKE_DIR/leases"; }
fresh() { rm -f "$VETREL_FAKE_DIR/calls" "$VETREL_FAKE_DIR/chain" "$VETREL_FAKE_DIR/forward"; }
jump() {  # jump CHAIN: FORWARD enters CHAIN
  printf '    9   900 %s  all  --  *      *       0.0.0.0/0            0.0.0.0/0\n' "$1" >>"$VETREL_FAKE_DIR/forward"
}
# The calls so far, the counters of the marker rule (the time and the
# nanoseconds since the boot) shown as PACKETS and BYTES.
calls() {
  sed -E 's/ -c [0-9]+ [0-9]+$/ -c PACKETS BYTES/' "$VETREL_FAKE_DIR/calls" 2>/dev/null
}
marker_row() {  # the marker rule of a chain command 6 made
  printf '%s\n' '1797835168 1471938487789            all  --  lo     *       0.0.0.0              0.0.0.0'
}
rule_rows() {  # rule_rows ADDRESS...: the listing rows of rule pairs
  for a in "$@"; do
    printf '%8d %8d            all  --  *      *       %-20s %s\n' 7 900 0.0.0.0/0 "$a"
    printf '%8d %8d            all  --  *      *       %-20s %s\n' 3 300 "$a" 0.0.0.0/0
  done
}

LAN_NOTE="The LAN interface is not known (nvram get lan_ifname printed none; name it with flags=lan-interface=NAME): no totals rules and no IPv6 rules were made"

TWO='aa:bb:cc:dd:ee:ff<192.168.1.10<laptop>aa:bb:cc:dd:ee:00<192.168.1.11<phone>
'

# First run: chain, jump and both rule pairs; status 0, the lease count in
# the output.
fresh
leases "$TWO"
run first "$VETREL" flags=commandtype=6
expect_status "first run status" 0
expect_file "first run output" first.out "$EXPECTED/setup_first.out"
calls >first.calls
expect_file "first run commands" first.calls "$EXPECTED/setup_first.calls"
# The stand-in nvram knows no LAN interface: the IPv4 rules alone, and one
# line that says so.
expect_text "first run: only the note on the LAN interface" first.err "$LAN_NOTE
"

# Second run over the rules of the first: nothing after the listings.
rm -f "$VETREL_FAKE_DIR/calls"
run second "$VETREL" flags=commandtype=6
expect_status "second run status" 0
expect_text "second run output" second.out "Executing get static hosts command [nvram get dhcpd_static]
Found host [192.168.1.10]
Found host [192.168.1.11]
Total Static DHCP hosts found in firmware [2]
"
calls >second.calls
expect_text "second run commands" second.calls "nvram get dhcpd_static
iptables -L vetrel-traffic-all -vnx
iptables -L FORWARD -vn
nvram get lan_ifname
"

# A chain that covers one lease, named on the command line.
fresh
{ marker_row; rule_rows 192.168.1.10; } >"$VETREL_FAKE_DIR/chain"
jump lan-usage
run covered "$VETREL" flags=commandtype=6 flags=iptables-trafficrule-name=lan-usage
expect_status "covered lease status" 0
calls >covered.calls
expect_text "only the uncovered lease gets rules" covered.calls "nvram get dhcpd_static
iptables -L lan-usage -vnx
iptables -L FORWARD -vn
iptables -A lan-usage -d 192.168.1.11
iptables -A lan-usage -s 192.168.1.11
nvram get lan_ifname
"

# The chain name only at position 2 does not replace the default chain.
fresh
{ marker_row; rule_rows 192.168.1.10 192.168.1.11; } >"$VETREL_FAKE_DIR/chain"
jump vetrel-traffic-all
run positional "$VETREL" 6 other-chain
calls >positional.calls
expect_text "positional chain name is not used" positional.calls "nvram get dhcpd_static
iptables -L vetrel-traffic-all -vnx
iptables -L FORWARD -vn
nvram get lan_ifname
"

# Empty list, and a list without complete entries: no rule can be made, so
# status 1 with what to do; no iptables.
for list in "" "aa<192.168.1.12>
" "aa<192.168.1.12<name"; do
  fresh
  leases "$list"
  run empty "$VETREL" flags=commandtype=6
  expect_status "no leases status" 1
  expect_text "no leases output" empty.out "Executing get static hosts command [nvram get dhcpd_static]
Total Static DHCP hosts found in firmware [0]
"
  expect_text "no leases diagnostics" empty.err "No static DHCP lease in what [nvram get dhcpd_static] printed, so no accounting rule was made: command 6 makes one rule pair per static lease. Add the clients on the firmware's static DHCP page (Basic > Static DHCP), then run command 6 again
"
  calls >empty.calls
  expect_text "no leases, no iptables" empty.calls "nvram get dhcpd_static
"
done

# No nvram on PATH (off the router): status 1, no lease count, no iptables.
mkdir -p no-nvram
ln -sf "$FAKES/iptables" no-nvram/iptables
if PATH="$PWD/no-nvram:/usr/bin:/bin" sh -c 'command -v nvram' >/dev/null; then
  skip_part "this machine has an nvram command; the run without one is not checked"
else
  fresh
  leases "$TWO"
  run nonvram env PATH="$PWD/no-nvram:/usr/bin:/bin" "$VETREL" flags=commandtype=6
  expect_status "without nvram: status" 1
  expect_text "without nvram: output" nonvram.out "Executing get static hosts command [nvram get dhcpd_static]
"
  check "without nvram: says what is missing and what to do" grep -qxF "Can't read the static DHCP leases: the shell could not run [nvram get dhcpd_static] (exit status 127: nvram not found or not executable). Command 6 reads the leases with the firmware's nvram command: run it on the router, with the folder that holds nvram on PATH" nonvram.err
  check "without nvram: no iptables" [ ! -e "$VETREL_FAKE_DIR/calls" ]
fi

# Addresses that no client has get no rules, and never a pair per run.
fresh
leases 'a<192.168.1.10<ok>b<0.0.0.0<any>c<255.255.255.255<all>d<224.0.0.251<mdns>e<127.0.0.1<self>'
for n in 1 2 3; do
  rm -f "$VETREL_FAKE_DIR/calls"
  run odd$n "$VETREL" flags=commandtype=6
  expect_status "addresses no client has: run $n status" 0
  expect_text "addresses no client has: run $n diagnostics" odd$n.err "No rules added for host [0.0.0.0]: 0.0.0.0 is no client address: iptables reads it as every address
No rules added for host [255.255.255.255]: 255.255.255.255 is the broadcast address, no client address
No rules added for host [224.0.0.251]: a multicast address (224.0.0.0 to 239.255.255.255) is no client address
No rules added for host [127.0.0.1]: a loopback address (127.x.x.x) is the router itself, no client address
$LAN_NOTE
"
done
check "addresses no client has: one rule pair, for the client" [ "$(grep -c 192.168.1.10 "$VETREL_FAKE_DIR/chain")" = 2 ] && [ "$(wc -l <"$VETREL_FAKE_DIR/chain")" = 2 ]

# Lease addresses with shell metacharacters never reach a shell.
had_tmp_x=no
[ -e /tmp/x ] && had_tmp_x=yes
fresh
leases 'a<192.168.1.10;touch /tmp/x<evil>b<1.1.1.1;touch ran<evil>c<$(touch ran2)<evil>d<`touch ran3`<evil>e<192.168.1.20<ok>'
run evil "$VETREL" flags=commandtype=6
expect_status "metacharacter leases status" 0
for f in ran ran2 ran3; do
  check "no command ran from a lease ($f)" [ ! -e "$f" ]
done
if [ "$had_tmp_x" = no ]; then
  check "/tmp/x was not created" [ ! -e /tmp/x ]
fi
expect_file "metacharacter leases output" evil.out "$EXPECTED/setup_evil.out"
expect_file "metacharacter leases diagnostics" evil.err "$EXPECTED/setup_evil.err"
calls >evil.calls
expect_text "only the valid lease gets rules" evil.calls "nvram get dhcpd_static
iptables -L vetrel-traffic-all -vnx
iptables -N vetrel-traffic-all
iptables -A vetrel-traffic-all -i lo -s 0.0.0.0/32 -d 0.0.0.0/32 -c PACKETS BYTES
iptables -L FORWARD -vn
iptables -I FORWARD 1 -j vetrel-traffic-all
iptables -A vetrel-traffic-all -d 192.168.1.20
iptables -A vetrel-traffic-all -s 192.168.1.20
nvram get lan_ifname
"

# An unsafe chain name: status 1 before any command runs.
for name in 'x;touch ran4' 'a b' '-j' '$(touch ran5)' ''; do
  fresh
  leases "$TWO"
  run unsafe "$VETREL" flags=commandtype=6 "flags=iptables-trafficrule-name=$name"
  expect_status "unsafe chain name [$name] status" 1
  check "unsafe chain name [$name]: no command ran" [ ! -e "$VETREL_FAKE_DIR/calls" ]
  check "unsafe chain name [$name]: refused" grep -q "^Refusing the iptables chain name \[" unsafe.err
  expect_text "unsafe chain name [$name]: nothing on standard output" unsafe.out ""
done
for f in ran4 ran5; do
  check "no command ran from a chain name ($f)" [ ! -e "$f" ]
done

finish
