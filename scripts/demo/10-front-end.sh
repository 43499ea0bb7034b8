# DEMO: The command line: help screen, version banner and date keywords
# Runs inside demo-out/ with $VETREL set by scripts/demo.sh.
echo '$ vetrel            (no arguments: the help screen)'
"$VETREL"
echo "exit status: $?"
echo
echo '$ vetrel --version'
"$VETREL" --version
echo "exit status: $?"
echo
mkdir -p empty-logs
echo '$ vetrel flags=commandtype=0 flags=startdate=today-30 flags=enddate=today flags=logfilepath=./empty-logs/'
"$VETREL" flags=commandtype=0 flags=startdate=today-30 flags=enddate=today flags=logfilepath=./empty-logs/
echo "exit status: $?"
echo
echo '$ vetrel 0 bw_startday=1 today ./empty-logs/     (the same command by position, from the 1st of the month)'
"$VETREL" 0 bw_startday=1 today ./empty-logs/ | head -2
echo
echo '$ vetrel flags=commandtype=7 flags=database=<1100 characters>     (a value too long for its buffer)'
"$VETREL" flags=commandtype=7 "flags=database=$(printf 'x%.0s' $(seq 1 1100))"
echo "exit status: $?"
