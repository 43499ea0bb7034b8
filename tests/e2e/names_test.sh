# Client names in the reports, from each source in its order: the
# firmware's static leases (a stand-in nvram first on PATH), the DHCP
# server's lease file (flags=leasefile=), then the name service: a name from
# /etc/hosts, which every C library reads itself (the static router build
# included), and, where dnsmasq is at hand, a name only a DNS server knows.
# A name server that never answers holds a report for about a second in
# all. The test puts its own /etc/hosts and /etc/resolv.conf over the
# machine's inside a private mount namespace; the machine's files stay as
# they are, and no lookup leaves the test's own network namespace.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"

if unshare -m true 2>/dev/null; then private="unshare -m"
elif unshare -rm true 2>/dev/null; then private="unshare -rm"
else
  skip "no private mount namespace here (needs root or user namespaces)"
fi

printf '127.0.0.1\tlocalhost\n10.77.200.5\tprinter.lan printer\n10.77.200.7\tfrom-hosts\n' >hosts
# No name server answers here: every lookup that /etc/hosts cannot answer
# must fail at once rather than wait for one.
printf 'nameserver 127.0.0.1\noptions timeout:0 attempts:1\n' >resolv.conf
# with_names CMD...: CMD with these two files as /etc/hosts and /etc/resolv.conf
with_names() {
  $private sh -c 'mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/resolv.conf && shift 2 && exec "$@"' \
    _ "$TEST_TMP/hosts" "$TEST_TMP/resolv.conf" "$@"
}

# The lease sources. The stand-in nvram prints fake/leases and records its
# calls in fake/calls; no lease file is read unless named.
FAKES=$VETREL_SOURCE_DIR/tests/fixtures/setup
export VETREL_FAKE_DIR="$TEST_TMP/fake"
mkdir fake
printf '%s' 'aa:bb:cc:dd:ee:07<10.77.200.7<static-pc<0>aa:bb:cc:dd:ee:08<10.77.200.8<R&D "lab">' >fake/leases
cat >dnsmasq.leases <<'EOF'
1999999999 aa:bb:cc:dd:ee:08 10.77.200.8 from-file 01:aa:bb:cc:dd:ee:08
1999999999 aa:bb:cc:dd:ee:09 10.77.200.9 <tablet>&co *
0 aa:bb:cc:dd:ee:05 10.77.200.5 * *
duid 00:01:00:01:2c:5d:6e:7f:aa:bb:cc:dd:ee:ff
1999999999 1234567 fd00::9 tablet6 00:01:00:01
EOF
NOLEASES=flags=leasefile=
LEASES=flags=leasefile=$TEST_TMP/dnsmasq.leases
calls() { cat fake/calls 2>/dev/null; }

MB=1048576
mkdir logs
listing logs/in_20090425120000 $((3 * MB)) 0 10.77.200.5 10.77.200.6
listing logs/out_20090425120000 0 $((MB)) 10.77.200.5 10.77.200.6
REPORT="0 20090425 20090426 logs/ in_ out_"
mkdir leased
listing leased/in_20090425120000 $((2 * MB)) 0 10.77.200.5 10.77.200.6 10.77.200.7 10.77.200.8 10.77.200.9
listing leased/out_20090425120000 0 $((MB)) 10.77.200.5 10.77.200.6 10.77.200.7 10.77.200.8 10.77.200.9
LEASED="20090425 20090426 leased/ in_ out_"

run more with_names "$VETREL" $REPORT flags=morehostinfo $NOLEASES
expect_status "names beside addresses" 0
check "a name from /etc/hosts beside its address" \
  grep -q "^Totals for host \[10.77.200.5 - printer.lan\]	Incoming \[3.00 MB\]	Outgoing \[1.00 MB\]" more.out
check "an address /etc/hosts does not know" \
  grep -q "^Totals for host \[10.77.200.6 - unknown\]	Incoming \[3.00 MB\]" more.out

run only with_names "$VETREL" $REPORT flags=hostname_only $NOLEASES
check "the name alone" grep -q "^Totals for host \[printer.lan\]	Incoming \[3.00 MB\]" only.out
check "the address where there is no name" grep -q "^Totals for host \[10.77.200.6\]	Incoming \[3.00 MB\]" only.out

# Without the option no lookup happens: the machine's files give the same.
run plain "$VETREL" $REPORT
check "no names unless asked" grep -q "^Totals for host \[10.77.200.5\]	Incoming \[3.00 MB\]" plain.out

# ---------------------------------------------------------------- the lease sources
# The static leases come first, then the lease file, then the name service.
rm -f fake/calls
PATH="$FAKES:$PATH" run order with_names "$VETREL" 0 $LEASED flags=morehostinfo "$LEASES"
expect_status "names from the lease sources" 0
check "a static lease's name before /etc/hosts" grep -q "^Totals for host \[10.77.200.7 - static-pc\]" order.out
check "a static lease's name before the lease file" \
  grep -q "^Totals for host \[10.77.200.8 - R&D \"lab\"\]" order.out
check "a name from the lease file" grep -q "^Totals for host \[10.77.200.9 - <tablet>&co\]" order.out
check "a lease without a name leaves it to /etc/hosts" \
  grep -q "^Totals for host \[10.77.200.5 - printer.lan\]" order.out
check "no source knows the rest" grep -q "^Totals for host \[10.77.200.6 - unknown\]" order.out
expect_text "nvram read once for the run" fake/calls "nvram get dhcpd_static
"
check "nothing on standard error" test ! -s order.err

# HTML: the names are escaped.
PATH="$FAKES:$PATH" run html with_names "$VETREL" 1 $LEASED flags=morehostinfo "$LEASES"
check "HTML: an escaped static lease name" \
  grep -q "<a href='#' title='R&amp;D &quot;lab&quot;'>10.77.200.8</a>" html.out
check "HTML: an escaped lease-file name" grep -q "title='&lt;tablet&gt;&amp;co'>10.77.200.9</a>" html.out
check "HTML: no raw name" sh -c '! grep -q "<tablet>" html.out'

# JSON and CSV carry every client's name ("name", after "host").
PATH="$FAKES:$PATH" run json with_names "$VETREL" 0 $LEASED flags=format=json "$LEASES"
expect_status "names in JSON" 0
jq -r '.clients[] | "\(.host) \(.name) \(.download)"' json.out >json.names 2>&1
expect_text "JSON: each client's name after its address" json.names '10.77.200.5 printer.lan 2097152
10.77.200.6 null 2097152
10.77.200.7 static-pc 2097152
10.77.200.8 R&D "lab" 2097152
10.77.200.9 <tablet>&co 2097152
'
check "JSON: the name member follows the host member" \
  sh -c 'grep -A1 "\"host\": \"10.77.200.6\"" json.out | grep -q "\"name\": null,"'
PATH="$FAKES:$PATH" run csv with_names "$VETREL" 0 $LEASED flags=format=csv "$LEASES"
check "CSV: the header keeps its columns" grep -q "^from,to,host,name,download,upload,total" csv.out
check "CSV: a static lease name, quoted" grep -q '^2009-04-25,2009-04-25,10.77.200.8,"R&D ""lab""",2097152,1048576,3145728' csv.out
check "CSV: a client without a name" grep -q '^2009-04-25,2009-04-25,10.77.200.6,,2097152,' csv.out

# Sources turned off.
rm -f fake/calls
PATH="$FAKES:$PATH" run dnsonly with_names "$VETREL" 0 $LEASED flags=morehostinfo "$LEASES" flags=namesources=dns
check "dns only: /etc/hosts answers" grep -q "^Totals for host \[10.77.200.7 - from-hosts\]" dnsonly.out
check "dns only: no lease-file name" grep -q "^Totals for host \[10.77.200.9 - unknown\]" dnsonly.out
check "dns only: nvram not run" test ! -e fake/calls
PATH="$FAKES:$PATH" run leasesonly with_names "$VETREL" 0 $LEASED flags=hostname_only "$LEASES" flags=namesources=static,LEASES
check "lease sources only: names from them" grep -q "^Totals for host \[static-pc\]" leasesonly.out
check "lease sources only: no name service" grep -q "^Totals for host \[10.77.200.5\]" leasesonly.out
run bad "$VETREL" 0 $LEASED flags=morehostinfo flags=namesources=static,wins
expect_status "an unknown name source" 1
expect_text "an unknown name source is named" bad.err \
  "vetrel: flags=namesources=static,wins: [wins] is no name source: the sources are static, leases and dns
"

# A report without names runs no nvram and reads no lease file.
rm -f fake/calls
PATH="$FAKES:$PATH" run nonames "$VETREL" 0 $LEASED "$LEASES"
check "no names asked: nvram not run" test ! -e fake/calls
check "no names asked: addresses" grep -q "^Totals for host \[10.77.200.7\]" nonames.out

# Off the router there is no nvram: no noise, the other sources answer.
if command -v nvram >/dev/null; then
  skip_part "this machine has an nvram: its absence is not checked"
else
  run nonvram with_names "$VETREL" 0 $LEASED flags=morehostinfo "$LEASES"
  expect_status "no nvram" 0
  check "no nvram: nothing on standard error" test ! -s nonvram.err
  check "no nvram: the lease file still answers" grep -q "^Totals for host \[10.77.200.8 - from-file\]" nonvram.out
fi

# ---------------------------------------------------------------- name servers
# Only in a network namespace of the test's own (its loopback interface
# still down when the test starts), so that nothing else listens there and
# nothing leaves it.
own_namespace=0
if command -v ip >/dev/null && ip link show lo 2>/dev/null | grep -q 'state DOWN'; then
  own_namespace=1
  ip link set lo up
fi
PIDS=""
on_exit 'for p in $PIDS; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done'

# A name from a DNS server: dnsmasq on 127.0.0.1 port 53 answers the reverse
# lookup of 10.77.200.6.
if ! command -v dnsmasq >/dev/null; then
  skip_part "no dnsmasq here: the name from a DNS server is not checked"
elif [ "$own_namespace" = 0 ]; then
  skip_part "not in a network namespace of its own: the name from a DNS server is not checked"
else
  user_flag=""
  [ "$(id -u)" -eq 0 ] && user_flag="--user=root"
  dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --no-poll \
    --bind-interfaces --listen-address=127.0.0.1 --port=53 --pid-file="$TEST_TMP/dnsmasq.pid" \
    --log-facility="$TEST_TMP/dnsmasq.log" $user_flag --ptr-record=6.200.77.10.in-addr.arpa,nas.lan &
  DNSMASQ=$!
  PIDS="$DNSMASQ"
  for _ in $(seq 50); do
    grep -q 'started, version' dnsmasq.log 2>/dev/null && break
    sleep 0.1
  done
  printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:1\n' >resolv.conf
  run dns with_names "$VETREL" $REPORT flags=morehostinfo $NOLEASES
  check "a name from the DNS server beside its address" \
    grep -q "^Totals for host \[10.77.200.6 - nas.lan\]	Incoming \[3.00 MB\]" dns.out
  check "and the name from /etc/hosts still" grep -q "^Totals for host \[10.77.200.5 - printer.lan\]" dns.out
  kill "$DNSMASQ"
  wait "$DNSMASQ" 2>/dev/null
  PIDS=""
fi

# A name server that takes every query and never answers: the C library
# would wait 10 s for each of three clients. The report waits about a
# second in all and shows their addresses; the run, and every process it
# started (they would hold the pipe open), ends well within 5 s.
if ! command -v python3 >/dev/null; then
  skip_part "no python3 here: the silent name server is not checked"
elif [ "$own_namespace" = 0 ]; then
  skip_part "not in a network namespace of its own: the silent name server is not checked"
else
  python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
open(sys.argv[1], "w").close()
time.sleep(120)
' "$TEST_TMP/silent.ready" &
  PIDS=$!
  for _ in $(seq 50); do
    [ -e silent.ready ] && break
    sleep 0.1
  done
  printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:2\n' >resolv.conf
  mkdir silent
  listing silent/in_20090425120000 $((MB)) 0 10.77.201.1 10.77.201.2 10.77.200.7 10.77.201.3
  listing silent/out_20090425120000 0 $((MB)) 10.77.201.1 10.77.201.2 10.77.200.7 10.77.201.3
  for form in "flags=hostname_only" "flags=format=json"; do
    started=$(date +%s%N)
    PATH="$FAKES:$PATH" with_names timeout 30 "$VETREL" 0 20090425 20090426 silent/ in_ out_ \
      "$form" "$LEASES" 2>silent.err | cat >silent.out
    took=$((($(date +%s%N) - started) / 1000000))
    check "silent name server ($form): ended within 5 s (took $took ms)" test "$took" -lt 5000
    check "silent name server ($form): nothing on standard error" test ! -s silent.err
    if [ "$form" = flags=hostname_only ]; then
      check "silent name server: addresses shown" grep -q "^Totals for host \[10.77.201.3\]	Incoming \[1.00 MB\]" silent.out
      check "silent name server: the static lease still named" grep -q "^Totals for host \[static-pc\]" silent.out
    else
      check "silent name server: no names in JSON" \
        sh -c 'jq -r ".clients[] | \"\\(.host) \\(.name)\"" silent.out | tr "\n" " " | grep -qx "10.77.201.1 null 10.77.201.2 null 10.77.200.7 static-pc 10.77.201.3 null "'
    fi
  done
fi
finish
