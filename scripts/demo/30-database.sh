# DEMO: The traffic database: import the saved listings (command 0 with flags=import=), a database report (command 3), a live capture (command 2)
# Runs inside demo-out/ with $VETREL and $ROOT set by scripts/demo.sh.
rm -f usage.db
sqlite3 usage.db <"$ROOT/schema.sql"
echo '$ vetrel 0 ... flags=import=usage.db   (saved listings of 2026-12-15..17 into the database)'
"$VETREL" flags=commandtype=0 flags=startdate=20261215 flags=enddate=20261217 \
  "flags=logfilepath=$ROOT/data/listings/" flags=logfile-incomingprefix=traffic_in_ \
  flags=logfile-outgoingprefix=traffic_out_ flags=import=usage.db
echo
echo '$ vetrel 3 20261215 20261217 usage.db   (console report from the database)'
"$VETREL" 3 20261215 20261217 usage.db
echo
echo '$ vetrel 2 usage.db "flags=iptables-get-stats-cmd=cat LISTING" flags=iptables-clear-stats-cmd=true'
echo '  (a capture, with a saved listing standing in for iptables)'
"$VETREL" flags=commandtype=2 flags=database=usage.db \
  "flags=iptables-get-stats-cmd=cat $ROOT/data/listings/traffic_in_20261217180000" \
  flags=iptables-clear-stats-cmd=true
echo
echo '$ sqlite3 usage.db "SELECT host, COUNT(*), sum(in_mb), sum(out_mb) FROM bandwidthusage GROUP BY host"'
sqlite3 usage.db "SELECT host, COUNT(*), sum(in_mb), sum(out_mb) FROM bandwidthusage GROUP BY host"
