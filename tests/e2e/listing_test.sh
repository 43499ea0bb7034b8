# Traffic reports straight from iptables listings: the single-file test
# command (-1) and the saved-listing reports (0 console, 1 HTML), named and
# positional, with the baseline listing before the range subtracted.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
FIXTURES=$VETREL_SOURCE_DIR/tests/fixtures/listings
EXPECTED=$VETREL_SOURCE_DIR/tests/e2e/expected

MB=1048576

# The banner carries the build time; every other line is compared exactly.
check_banner() {  # check_banner PREFIX: first line is the banner, the rest goes to PREFIX.body
  check "$1: banner first" sh -c "head -1 '$1.out' | grep -q '^vetrel v1\.3\.4 \['"
  sed 1d "$1.out" >"$1.body"
}

# --- command -1: one real listing read as incoming and as outgoing traffic, dated now
at_time "2009-04-25 12:00:00" run t1 "$VETREL" flags=commandtype=-1 "flags=test-logfile=$FIXTURES/real_vnx.txt"
expect_status "-1 named" 0
check_banner t1
expect_file "-1 named report" t1.body "$EXPECTED/listing_test_file.txt"
at_time "2009-04-25 12:00:00" run t2 "$VETREL" -1 "$FIXTURES/real_vnx.txt"
expect_status "-1 positional" 0
check_banner t2
expect_file "-1 positional report" t2.body "$EXPECTED/listing_test_file.txt"
# Listings without -n (names, "anywhere") and without -x (K/M suffixes).
at_time "2009-04-25 12:00:00" run t3 "$VETREL" -1 "$FIXTURES/real_vx.txt"
check "-1 of a -vx listing shows the name iptables printed" \
  grep -q "^Totals for host \[localhost\]	Incoming \[2384.19 MB\]	Outgoing \[0.00 MB\]" t3.out
at_time "2009-04-25 12:00:00" run t4 "$VETREL" -1 "$FIXTURES/real_vn.txt"
check "-1 of a -vn listing reads suffixed counters" \
  grep -q "^Totals for host \[192.168.1.11\]	Incoming \[5.00 MB\]	Outgoing \[1.21 MB\]" t4.out
# A directory given as the listing: the read error ends the reading.
mkdir adir
at_time "2009-04-25 12:00:00" timeout 20 "$VETREL" -1 adir/ >t5.out 2>t5.err
RUN_STATUS=$?
expect_status "-1 of a directory ends" 0
check "-1 of a directory reports the read error" grep -q "Read error, listing ends after \[0\] rows: Is a directory" t5.err
check "-1 of a directory reports no host" sh -c "! grep -q 'Totals for host' t5.out"
at_time "2009-04-25 12:00:00" run t6 "$VETREL" -1 missing-file
expect_status "-1 of a missing file" 0
check "-1 of a missing file is silent" test ! -s t6.err

# --- commands 0 and 1 on a fresh directory: one listing per prefix in the range
mkdir logs
listing logs/traffic_in_20090425120000 $((150 * MB)) 0 192.168.1.10 127.0.0.1
listing logs/traffic_out_20090425120000 0 $((30 * MB)) 192.168.1.10 127.0.0.1
listing logs/notes.txt $((999 * MB)) $((999 * MB)) 10.9.9.9
at_time "2009-04-26 08:30:00" run c0 "$VETREL" flags=commandtype=0 flags=startdate=20090425 \
  flags=enddate=today flags=logfilepath=logs/ flags=logfile-incomingprefix=traffic_in_ \
  flags=logfile-outgoingprefix=traffic_out_
expect_status "0 named" 0
check_banner c0
expect_file "0 named report" c0.body "$EXPECTED/listing_console.txt"
at_time "2009-04-26 08:30:00" run c0p "$VETREL" 0 20090425 today logs/ traffic_in_ traffic_out_
expect_status "0 positional" 0
check_banner c0p
expect_file "0 positional report" c0p.body "$EXPECTED/listing_console.txt"
# A directory named without its closing '/' is the same folder.
at_time "2009-04-26 08:30:00" run c0s "$VETREL" 0 20090425 today logs traffic_in_ traffic_out_
check_banner c0s
expect_file "0 with a directory without '/'" c0s.body "$EXPECTED/listing_console.txt"
# Host names beside the addresses.
at_time "2009-04-26 08:30:00" run c0m "$VETREL" 0 20090425 today logs/ traffic_in_ traffic_out_ flags=morehostinfo
check "0 with names" grep -q "^Totals for host \[127.0.0.1 - localhost\]	Incoming \[150.00 MB\]" c0m.out

at_time "2009-04-26 08:30:00" run h1 "$VETREL" flags=commandtype=1 flags=startdate=20090425 \
  flags=enddate=20090426 flags=logfilepath=logs/ flags=logfile-incomingprefix=traffic_in_ \
  flags=logfile-outgoingprefix=traffic_out_
expect_status "1 named" 0
expect_file "1 named: one line of HTML, no banner" h1.out "$EXPECTED/listing_html.txt"
at_time "2009-04-26 08:30:00" run h1p "$VETREL" 1 20090425 20090426 logs/ traffic_in_ traffic_out_
expect_file "1 positional" h1p.out "$EXPECTED/listing_html.txt"
check "1 is one line" test "$(wc -l <h1.out)" -eq 0

# A missing directory is reported; the report is empty.
at_time "2009-04-26 08:30:00" run m0 "$VETREL" 0 20090425 20090426 nowhere/ traffic_in_ traffic_out_
expect_status "0 on a missing directory" 0
check "missing directory reported" grep -q "^Couldn't open the directory: No such file or directory" m0.err
check "missing directory: empty totals" grep -q "^Totals for all hosts in filter	Incoming \[0.00 MB\]	Outgoing \[0.00 MB\]	Total \[0.00 MB\]" m0.out

# --- the baseline: the listing before the range is subtracted. The scan takes
# files in the order the directory yields them, so this needs a directory that
# yields them oldest first: tmpfs lists the newest entry first, so the files
# are made newest first there. Elsewhere the case is skipped.
SHM=
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  SHM=$(mktemp -d /dev/shm/vetrel-e2e-XXXXXX)
  on_exit 'rm -rf "$SHM"'
  for f in "p20090427230000 999" "p20090426230000 200" "p20090426080000 180" \
           "p20090425230000 150" "p20090424230000 100"; do
    set -- $f
    listing "$SHM/$1" $(($2 * MB)) $(($2 * MB / 10)) 192.168.1.10
  done
fi
if [ -n "$SHM" ] && [ "$(ls -f "$SHM" | grep '^p' | head -1)" = p20090424230000 ]; then
  at_time "2009-04-27 06:00:00" run b0 "$VETREL" 0 20090425 20090426 "$SHM/" p p
  check_banner b0
  expect_file "0 subtracts the baseline" b0.body "$EXPECTED/listing_baseline.txt"
else
  skip_part "no directory that yields entries in time order"
fi

finish
