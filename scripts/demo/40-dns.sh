# DEMO: DNS lookup statistics: import the forwarder's query log, then report it
# Runs inside demo-out/ with $VETREL (the binary) and $ROOT (the source folder).
set -e
[ -f vetrel.db ] || sqlite3 vetrel.db < "$ROOT/schema.sql"

# Command 8: both log files, oldest first. The router's own lookups
# (127.0.0.1) are left out, ad names are dropped, and every name under
# site.test counts as one site. The full progress output goes to a file.
status=0
"$VETREL" flags=commandtype=8 flags=database=vetrel.db \
  "flags=dnslogfile=$ROOT/data/dns/messages.0,$ROOT/data/dns/messages" \
  flags=dnsignorehosts=127.0.0.1 "flags=dnsignorewebsites=*ads.test" \
  flags=dnscombinewebsites=site.test >dns-import.log || status=$?
grep -E '^(Processing file|file opened|\*NOTE)' dns-import.log | sed "s|$ROOT/||"
echo "import exit status: $status (full output in demo-out/dns-import.log)"
[ "$status" -eq 0 ]

# Command 9: the console report over the days the sample holds, by client.
# The log lines carry no year; the import dates them in the latest year that
# does not put them in the future, so the range is read back from the table.
first=$(sqlite3 vetrel.db "SELECT strftime('%Y%m%d', min(datestamp)) FROM dnsusage;")
last=$(sqlite3 vetrel.db "SELECT strftime('%Y%m%d', max(datestamp)) FROM dnsusage;")
"$VETREL" flags=commandtype=9 flags=database=vetrel.db "flags=startdate=$first" \
  "flags=enddate=$last" flags=sortby=host,datestamp,website

# Command 10: the same report as a page for the router's web interface.
"$VETREL" flags=commandtype=10 flags=database=vetrel.db "flags=startdate=$last" \
  "flags=enddate=$last" >dns-report.html
echo "HTML report of $last written to demo-out/dns-report.html ($(wc -c <dns-report.html) bytes)"
