# The command-line front end as a user meets it: help screen, version banner,
# command selection by position or by name, date keywords, the purge range
# and the refusal of overlong values. Values that do not read are refused in
# tests/e2e/errors_test.sh.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
EXPECTED=$VETREL_SOURCE_DIR/tests/e2e/expected

# Fake iptables and nvram: they record their calls; iptables lists an empty
# chain, nvram no lease.
mkdir -p bin
for tool in iptables nvram; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$PWD" >"bin/$tool"
  chmod +x "bin/$tool"
done
cat >>bin/iptables <<'EOF'
if [ "$1" = -L ]; then
  echo "Chain $2 (1 references)"
  echo "    pkts      bytes target     prot opt in     out     source               destination"
fi
EOF
export PATH="$PWD/bin:$PATH"
ln -s "$VETREL" vetrel

# The banner's build stamp, for the expected help screen.
run version ./vetrel --version
expect_status "--version" 0
check "--version prints one banner line" grep -Eqx \
  'vetrel v1\.3\.4 \[[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\] \(bandwidth and DNS usage monitor\)' version.out
check "--version prints nothing else" test "$(wc -l <version.out)" -eq 1
BUILD=$(sed -n 's/^vetrel v1\.3\.4 \[\(.*\)\] .*/\1/p' version.out)
sed "s/@BUILD@/$BUILD/" "$EXPECTED/help.txt" >help.expected

# No arguments: the whole help screen, status -1.
run noargs ./vetrel
expect_status "no arguments" 255
expect_file "help screen without arguments" noargs.out help.expected
check "help screen writes nothing to stderr" test ! -s noargs.err

# --help anywhere, also together with --version and a command.
run help ./vetrel flags=commandtype=7 flags=database=x.db --version --help
expect_status "--help with --version" 255
expect_file "--help wins over --version" help.out help.expected
run helpme ./vetrel 3 --helpme
expect_status "an argument beginning with --help" 255

# The example lines show the program name as invoked.
run fullpath "$VETREL"
check "examples show the program path" grep -qF ":                	  example: $VETREL flags=commandtype=6" fullpath.out

# --version stops before any command: no capture, no iptables call.
rm -f calls
run version2 ./vetrel flags=commandtype=2 flags=database=x.db --version
expect_status "--version with command 2" 0
expect_file "--version with command 2 prints the banner only" version2.out version.out
check "--version runs no command" test ! -e calls

# flags=helpextra: the options beyond the help screen, status 0, before
# any command runs; the help screen still wins.
sed "s/@BUILD@/$BUILD/" "$EXPECTED/help_extra.txt" >help_extra.expected
rm -f calls
run extra ./vetrel flags=commandtype=2 flags=database=x.db flags=HelpExtra
expect_status "flags=helpextra" 0
expect_file "flags=helpextra prints the extra help" extra.out help_extra.expected
check "flags=helpextra writes nothing to stderr" test ! -s extra.err
check "flags=helpextra runs no command" test ! -e calls
run extra_version ./vetrel --version flags=helpextra
expect_file "flags=helpextra wins over --version" extra_version.out help_extra.expected
run extra_help ./vetrel flags=helpextra --help
expect_status "--help wins over flags=helpextra" 255
expect_file "--help with flags=helpextra shows the help screen" extra_help.out help.expected

# A program file named --help is no option.
run named bash -c 'exec -a --help "$0" --version' "$VETREL"
expect_status "program named --help" 0
expect_file "program named --help shows the banner" named.out version.out

# Command type by position and by name selects the same command.
make_db x.db
run pos7 ./vetrel 7 x.db
run name7 ./vetrel flags=commandtype=7 flags=database=x.db
expect_status "command 7 by name" 0
expect_file "command 7 by position and by name" pos7.out name7.out
check "command 7 starts with the banner" cmp -s <(head -1 pos7.out) version.out
check "command 7 without purge prints no purge line" bash -c '! grep -q PURGE pos7.out'
# The named command type wins over position 1.
run name3 ./vetrel 7 flags=commandtype=1 flags=logfilepath=./
check "named command type wins over position 1" bash -c '! grep -q "^vetrel v" name3.out'

mkdir logs
cp "$VETREL_SOURCE_DIR/tests/fixtures/listings/real_vnx.txt" logs/in_20090420120000
cp "$VETREL_SOURCE_DIR/tests/fixtures/listings/real_zeroed_vnx.txt" logs/out_20090421120000
at_time "2009-04-25 12:00:00" run pos1 ./vetrel 1 20090401 today logs/ in_ out_
at_time "2009-04-25 12:00:00" run name1 ./vetrel flags=logfile-outgoingprefix=out_ \
  flags=startdate=20090401 flags=logfilepath=logs/ flags=commandtype=1 \
  flags=logfile-incomingprefix=in_ flags=enddate=today
expect_status "command 1 by name" 0
expect_file "command 1 by position and by name" pos1.out name1.out
check "command 1 prints no banner and no range line" bash -c '! grep -Eq "^vetrel v|Using filter" pos1.out'
# Only a database named with flags=import= is imported into; one at
# position 7 is not touched.
at_time "2009-04-25 12:00:00" run pos0 ./vetrel 0 20090401 today logs/ in_ out_ imp.db
expect_status "command 0 by position" 0
check "command 0 reads the listings by position" grep -q "192.168.1.11" pos0.out
check "command 0 imports nothing without flags=import=" test ! -e imp.db

# Date keywords, resolved with a frozen clock.
mkdir empty
at_time "2009-04-25 12:00:00" run today0 ./vetrel flags=commandtype=0 flags=startdate=today-30 \
  flags=enddate=today flags=logfilepath=./empty/
expect_status "command 0 on an empty folder" 0
check "command 0 starts with the banner" cmp -s <(head -1 today0.out) version.out
check "today-30 and today" test "$(sed -n 2p today0.out)" = "Using filter date-range [20090326] - [20090425]"
while IFS='|' read -r start end line; do
  at_time "2009-04-25 12:00:00" run kw ./vetrel flags=commandtype=0 "flags=startdate=$start" \
    "flags=enddate=$end" flags=logfilepath=./empty/
  check "keywords [$start] [$end]" test "$(sed -n 2p kw.out)" = "Using filter date-range $line"
done <<'CASES'
bw_startday=15|today|[20090415] - [20090425]
bw_startday=25|today|[20090425] - [20090425]
BW_STARTDAY=3|today-0|[20090403] - [20090425]
bw_startday=31||[20090331] - [20090425]
bw_startday=01||[20090401] - [20090425]
today-1 12:00|today 18:30:05|[20090424 12:00] - [20090425 18:30:05]
today|20090511 22:15|[20090425] - [20090511 22:15]
2009-04-01|2009-04-25|[20090401] - [20090425]
CASES
# Positional dates resolve the same way; month and year ends carry over.
at_time "2011-03-15 08:00:00" run kw2 ./vetrel 0 today-80 bw_startday=31 ./empty/
check "today-80, bw_startday=31 in March" test "$(sed -n 2p kw2.out)" = "Using filter date-range [20101225] - [20110303]"

# Commands 3 and -1 print the range line after the banner; 4 prints neither.
at_time "2009-04-25 12:00:00" run db3 ./vetrel 3 today-7 today x.db
check "command 3 range line" test "$(sed -n 2p db3.out)" = "Using filter date-range [20090418] - [20090425]"
at_time "2009-04-25 12:00:00" run db4 ./vetrel 4 today-7 today x.db
check "command 4 prints no banner or range line" bash -c '! grep -Eq "^vetrel v|Using filter" db4.out'
at_time "2009-04-25 12:00:00" run pos3 ./vetrel 3 20090401 20090425 x.db
at_time "2009-04-25 12:00:00" run name3 ./vetrel flags=commandtype=3 flags=startdate=20090401 \
  flags=enddate=20090425 flags=database=x.db
expect_file "command 3 by position and by name" pos3.out name3.out
# Sort and filter options named without a value hand no SQL fragment on.
for cmd in 3 9; do
  run emptyclause ./vetrel flags=commandtype=$cmd flags=database=x.db flags=filterby= flags=sortby=
  expect_status "command $cmd with empty sort and filter" 0
  check "command $cmd with empty sort and filter runs its query" bash -c '! grep -q "SQL error" emptyclause.out'
done
at_time "2009-04-25 12:00:00" run test1 ./vetrel -1 logs/in_20090420120000
expect_status "command -1" 0
check "command -1 range line" test "$(sed -n 2p test1.out)" = "Using filter date-range [20090425] - [20090425]"

# Commands 9 and 10: only named values; 9 prints banner and range line.
at_time "2009-04-25 12:00:00" run dns9 ./vetrel flags=commandtype=9 flags=database=x.db \
  flags=startdate=today-1 flags=enddate=today
expect_status "command 9" 0
check "command 9 starts with the banner" cmp -s <(head -1 dns9.out) version.out
check "command 9 range line" test "$(sed -n 2p dns9.out)" = "Using filter date-range [20090424] - [20090425]"
at_time "2009-04-25 12:00:00" run dns10 ./vetrel flags=commandtype=10 flags=database=x.db
expect_status "command 10" 0
check "command 10 prints no banner or range line" bash -c '! grep -Eq "^vetrel v|Using filter" dns10.out'

# The purge range: from 1970-01-01 through today minus N days.
at_time "2011-02-07 10:00:00" run purge7 ./vetrel 7 x.db flags=purgeoldrecords=60
expect_status "command 7 with purge" 0
check "command 7 purge line" grep -qx 'calling deleteStatsFromSqlite to PURGE old records with date range \[19700101\] - \[20101209\]' purge7.out
check "command 7 deleted count" grep -qx 'Total old rows deleted: \[0\]' purge7.out
# Age 0 purges nothing; ages that are no whole number of days are refused
# (tests/e2e/errors_test.sh).
run nopurge ./vetrel 7 x.db "flags=purgeoldrecords=0"
expect_status "command 7 with purge age 0" 0
check "purge age 0 purges nothing" bash -c '! grep -Eq "PURGE|Total old rows" nopurge.out'
at_time "2011-02-07 10:00:00" run purge2 ./vetrel 2 x.db flags=purgeoldrecords=60
check "command 2 announces the capture" grep -qx 'calling mainInsertLatestStats\.\.\.' purge2.out
check "command 2 purge line" grep -qx 'calling deleteStatsFromSqlite to PURGE old records with date range \[19700101\] - \[20101209\]' purge2.out
: >dns.log
at_time "2011-02-07 10:00:00" run purge8 ./vetrel 8 x.db dns.log flags=purgeoldrecords=60
check "command 8 announces the import" grep -qx 'calling mainInsertDnsQueries\.\.\.' purge8.out
check "command 8 purge line" grep -qx 'calling deleteDnsStatsFromSqlite to PURGE old records with date range \[19700101\] - \[20101209\]' purge8.out

# A value that does not fit its buffer is refused, naming the option.
long=$(printf 'a%.0s' $(seq 1 1024))
run toolong ./vetrel flags=commandtype=7 "flags=database=$long"
expect_status "overlong database name" 1
check "overlong value message" grep -q 'flags=database=.*too long' toolong.err
check "overlong value opens no database" test ! -e "$long"
run toolong2 ./vetrel 3 "$long" today x.db
expect_status "overlong positional start date" 1
check "overlong positional value names its option" grep -q 'flags=startdate=.*too long' toolong2.err
fits="host<>'$(printf 'a%.0s' $(seq 1 1015))'"
at_time "2009-04-25 12:00:00" run fits ./vetrel 3 today today x.db "flags=filterby=$fits"
expect_status "a 1023-character value fits" 0
check "a 1023-character value is kept whole" grep -qF " AND $fits GROUP BY" fits.out

finish
