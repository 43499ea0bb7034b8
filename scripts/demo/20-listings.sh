# DEMO: Console report (command 0) straight from the saved listings of 2026-12-15 to 2026-12-17
# The listing of 2026-12-14 18:00 before the range is the baseline whose
# counter readings are subtracted. Files are read in the order the folder
# lists them.
"$VETREL" flags=commandtype=0 flags=startdate=20261215 flags=enddate=20261217 \
  "flags=logfilepath=$ROOT/data/listings/" flags=logfile-incomingprefix=traffic_in_ \
  flags=logfile-outgoingprefix=traffic_out_
