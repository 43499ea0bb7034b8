# The live view (command 16) end to end, with a fake iptables whose byte
# counters move on by a known amount between two listings: the JSON round
# and its rates, the console round, a counter that went down (an unknown
# rate, never a negative one), the chain listed and never zeroed, nothing
# written, and the values the front end refuses. (The system suite measures
# real flows through real iptables; this one runs on the router builds too.)
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
FIXTURES=$VETREL_SOURCE_DIR/tests/fixtures/listings
STEP=1000000

# The fake: listing N adds N * STEP to every byte counter of the fixture
# (or takes it away when $TEST_TMP/down exists), and records its arguments.
mkdir bin
cat >bin/iptables <<EOF
#!/bin/sh
echo "\$*" >>"$TEST_TMP/iptables.calls"
n=\$(cat "$TEST_TMP/listings" 2>/dev/null || echo 0)
echo \$((n + 1)) >"$TEST_TMP/listings"
sign=1
[ -e "$TEST_TMP/down" ] && sign=-1
case "\$1" in
  -L) awk -v add=\$((sign * n * $STEP)) 'NR == 1 { print "Chain vetrel-traffic-all (1 references)"; next }
        NR == 2 { print; next }
        { printf "%8.0f %10.0f %s %s %s %s %s %s %s\n", \$1, \$2 + add + $STEP, \$3, \$4, \$5, \$6, \$7, \$8, \$9 }' \
        "$FIXTURES/real_vnx.txt" ;;
esac
EOF
chmod +x bin/iptables
PATH=$TEST_TMP/bin:$PATH
export PATH
# Every run starts in a folder of its own, which must stay empty.
mkdir here
live() { (cd here && exec "$VETREL" flags=commandtype=16 flags=interval=1 flags=namesources= "$@"); }
files_here() { find here -mindepth 1 -printf '%p %s %T@\n' | sort; }
files_here >before.files

# --- one JSON round: every counter moved on by STEP over about a second
run json live flags=format=json
expect_status "16 json" 0
check "16 json: the output parses, its rates lie between STEP over the measured time and STEP" python3 - json.out "$STEP" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
step = int(sys.argv[2])
assert doc["report"] == "live" and doc["unit"] == "bytes per second", doc
assert 1.0 <= doc["seconds"] < 30, doc["seconds"]
hosts = {c["host"]: c for c in doc["clients"]}
assert set(hosts) == {"192.168.1.10", "192.168.1.11", "127.0.0.1"}, hosts
for c in hosts.values():
    for key in ("download", "upload"):
        want = step / doc["seconds"]
        assert abs(c[key] - want) <= 0.01 * want + 1, (c, want)
        assert c[key] <= step, c
    assert c["download6"] == 0 and c["upload6"] == 0, c
PY
expect_text "16 lists the chain twice and zeroes nothing" iptables.calls \
  "-L vetrel-traffic-all -vnx
-L vetrel-traffic-all -vnx
"

# --- a console round
run console live flags=rounds=1
expect_status "16 console, one round" 0
check "16 console: the heading names the chain" grep -q '^Live rates of \[vetrel-traffic-all\] over 1\.[0-9] s at ' console.out
check "16 console: one line per client and the sum" \
  test "$(grep -c -E '^(192\.168\.1\.1[01]|127\.0\.0\.1|All) ' console.out)" = 4
check "16 console: a rate in readable units" grep -q -E '^192\.168\.1\.10 .* [0-9.]+ KB/s +[0-9.]+ KB/s$' console.out

# --- counters that went down between the two listings: unknown, not negative
: >down
rm -f listings
run down live flags=format=json
expect_status "16 json, counters gone down" 0
check "16 json: a counter that went down gives null, never a negative rate" python3 - down.out <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
for c in doc["clients"]:
    for key in ("download", "upload"):
        assert c[key] is None, c
PY
rm -f down

# --- nothing written: the folder the runs started in is still empty
files_here >after.files
expect_file "16 writes no file" after.files before.files

# --- refused at the front end, before any listing
: >iptables.calls
for bad in flags=interval=0 flags=interval=3601 flags=interval=1x flags=rounds=0 flags=format=csv; do
  run refused "$VETREL" flags=commandtype=16 "$bad"
  expect_status "16 refuses $bad" 1
done
run refused "$VETREL" flags=commandtype=16 flags=format=json flags=rounds=2
expect_status "16 refuses more than one JSON round" 1
check "16: nothing refused listed the chain" test ! -s iptables.calls

finish
