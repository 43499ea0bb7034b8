# The template report end to end: the shipped page over saved listings (in
# megabytes and in readable units, with the range in ISO form), an empty
# range, the tags beside the prescribed ones over a database, client texts
# that must stay text, and a template that cannot be opened.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"
EXPECTED=$VETREL_SOURCE_DIR/tests/e2e/expected
PAGE=$VETREL_SOURCE_DIR/data/templates/usage.html

mkdir listings
listing() {  # listing FILE [SOURCE DESTINATION BYTES]...
  local file=$1; shift
  {
    echo "Chain vetrel-traffic-all (1 references)"
    echo "    pkts      bytes target     prot opt in     out     source               destination"
    while [ $# -ge 3 ]; do
      printf '%8d %12d            all  --  *      *       %-20s %s\n' 1 "$3" "$1" "$2"
      shift 3
    done
  } >"$file"
}
# One listing holds both directions; each scan books only its own.
listing listings/traffic_in_20261215120000 \
  0.0.0.0/0 192.168.1.10 104857600  192.168.1.10 0.0.0.0/0 10485760 \
  0.0.0.0/0 127.0.0.1 5242880  127.0.0.1 0.0.0.0/0 1048576
cp listings/traffic_in_20261215120000 listings/traffic_out_20261215120000

# The time of the run is checked for its form and then masked, so that the
# runs need no frozen clock.
report() {  # report PREFIX START END TEMPLATE [OPTION]... (listings from $LISTINGS)
  local prefix=$1 start=$2 end=$3 page=$4; shift 4
  run "$prefix" "$VETREL" flags=commandtype=1 "flags=startdate=$start" \
    "flags=enddate=$end" "flags=logfilepath=$PWD/${LISTINGS:-listings}/" flags=logfile-incomingprefix=traffic_in_ \
    flags=logfile-outgoingprefix=traffic_out_ "flags=usehtmltemplate=$page" "$@"
}

report page 20261215 20261215 "$PAGE"
expect_status "page status" 0
check "page shows the time of the run" grep -Eq 'generated <b>[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}</b>' page.out
sed -E 's|generated <b>[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}</b>|generated <b>@TIME@</b>|' page.out >page.masked
expect_file "page over saved listings" page.masked "$EXPECTED/template_usage.html"
expect_text "page has no diagnostics" page.err ""
check "page header shows the range in ISO form" \
  grep -q '<p class="meta">From <b>2026-12-15</b> to <b>2026-12-15</b> &middot;' page.out
check "page title shows the range in ISO form" \
  grep -qx '<title>Bandwidth usage 2026-12-15 to 2026-12-15</title>' page.out

# The page in readable units over amounts of every size (2 GB down and
# 700 MB up, 5000 and 10 bytes, nothing): each amount with its own unit, the
# bars scaled by the same bytes as in megabytes.
mkdir sizes
listing sizes/traffic_in_20261215120000 \
  0.0.0.0/0 192.168.1.10 2147483648  192.168.1.10 0.0.0.0/0 734003200 \
  0.0.0.0/0 127.0.0.1 5000  127.0.0.1 0.0.0.0/0 10  0.0.0.0/0 192.168.1.12 0
cp sizes/traffic_in_20261215120000 sizes/traffic_out_20261215120000
mask() { sed -E 's|generated <b>[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}</b>|generated <b>@TIME@</b>|' "$1"; }
LISTINGS=sizes report readable 20261215 20261215 "$PAGE" flags=readableunits
expect_status "readable page status" 0
mask readable.out >readable.masked
expect_file "page over saved listings in readable units" readable.masked \
  "$EXPECTED/template_usage_readable.html"
expect_text "readable page has no diagnostics" readable.err ""
LISTINGS=sizes report sizes 20261215 20261215 "$PAGE"
mask sizes.out >sizes.masked
check "readable page and megabyte page differ only in the amounts" \
  cmp -s <(grep -v -E '[0-9] [KMGT]?B' sizes.masked) <(grep -v -E '[0-9] [KMGT]?B' readable.masked)
check "megabyte page shows megabytes" grep -q '<td class="num" data-label="Total">2748.00 MB</td>' sizes.out

# A range without listings: no clients, the row is left unfilled (and hidden
# by the page's style sheet) and the totals are 0.00.
report empty 20261201 20261202 "$PAGE"
expect_status "empty page status" 0
check "empty page keeps the unfilled row" grep -q '<tr class="<#HOST_ROW_TYPE>" data-ip="<#HOST_IP>">' empty.out
check "empty page totals" grep -q '<td class="num" data-label="Download">0.00 MB</td><td class="num" data-label="Upload">0.00 MB</td><td class="num" data-label="Total">0.00 MB</td>' empty.out
check "empty page scale" grep -q -- '--total-bytes: 0;' empty.out

# Over a database (command 4): the prescribed tags show the range as given
# and the amounts as "%.2f"; the ISO range tags, the totals in bytes and the
# unit tag beside them. Readable units change the amounts and the unit tag
# only. 1.5 GB and 512 bytes down, 3 MB up; a range with times of day.
make_db usage.db
sqlite3 usage.db "INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb) VALUES
  ('2026-12-15 10:00:00', '10.1.1.1', 1610612736, 3145728),
  ('2026-12-15 11:00:00', '10.1.1.2', 512, 0)"
cat >tags.html <<'TPL'
<#VETREL_FILTER_START>|<#VETREL_FILTER_END>|<#VETREL_FILTER_START_ISO>|<#VETREL_FILTER_END_ISO>
<#START_DETAIL><#HOST_IP> <#HOST_DL><#AMOUNT_UNIT> <#HOST_UL><#AMOUNT_UNIT> <#HOST_TOTAL><#AMOUNT_UNIT> <#HOST_BYTES><#END_DETAIL>
<#TOTAL_DL>|<#TOTAL_UL>|<#TOTAL_TOTAL>|<#TOTAL_BYTES>|<#AMOUNT_UNIT>|
TPL
tags() {  # tags PREFIX [OPTION]...
  local prefix=$1; shift
  run "$prefix" "$VETREL" flags=commandtype=4 "flags=startdate=2026-12-15 08:00" \
    "flags=enddate=20261215 23:59:59" flags=database=usage.db "flags=usehtmltemplate=$PWD/tags.html" "$@"
}
tags tags
expect_status "tags status" 0
expect_text "tags in megabytes" tags.out '20261215 08:00|20261215 23:59:59|2026-12-15 08:00|2026-12-15 23:59:59

10.1.1.1 1536.00 MB 3.00 MB 1539.00 MB 1613758464

10.1.1.2 0.00 MB 0.00 MB 0.00 MB 512


1536.00|3.00|1539.00|1613758976| MB|


'
tags tags-readable flags=readableunits
expect_status "tags in readable units status" 0
expect_text "tags in readable units" tags-readable.out '20261215 08:00|20261215 23:59:59|2026-12-15 08:00|2026-12-15 23:59:59

10.1.1.1 1.50 GB 3.00 MB 1.50 GB 1613758464

10.1.1.2 512 B 0 B 512 B 512


1.50 GB|3.00 MB|1.50 GB|1613758976||


'


# A host text is printed into the page as text only.
listing listings/traffic_in_20261220120000 0.0.0.0/0 '<b>x</b>' 1048576  0.0.0.0/0 "a'\"&" 2097152
printf '<#START_DETAIL><td title="<#HOST_IP>"><#HOST_IP></td><#END_DETAIL>' >small.html
report small 20261220 20261220 "$PWD/small.html"
expect_text "host texts are escaped" small.out '<td title="&lt;b&gt;x&lt;/b&gt;">&lt;b&gt;x&lt;/b&gt;</td>
<td title="a&#39;&quot;&amp;">a&#39;&quot;&amp;</td>

'

# Day tags over listings of 15 and 17 December: every day of the range, the
# clients of each day numbered as the detail block lists them, a day without
# traffic, the scale of the busiest day, and the day's tags inside the client
# block. Hostile host texts stay text.
mkdir days
listing days/traffic_in_20261215120000 0.0.0.0/0 10.0.0.1 3000  10.0.0.1 0.0.0.0/0 1000 \
  0.0.0.0/0 127.0.0.1 2097152
cp days/traffic_in_20261215120000 days/traffic_out_20261215120000
listing days/traffic_in_20261217120000 0.0.0.0/0 10.0.0.1 5000  0.0.0.0/0 '<i>"' 7
cp days/traffic_in_20261217120000 days/traffic_out_20261217120000
cat >days.html <<'TPL'
max <#DAYS_MAX_BYTES> count <#DAYS_COUNT>
<#START_DETAIL><#HOST_INDEX>=<#HOST_IP> <#END_DETAIL>
<#START_DAYS>[<#DAY_ROW_TYPE> <#DAY_DATE> <#DAY_BYTES> <#DAY_DL>/<#DAY_UL>/<#DAY_TOTAL>:<#START_DAY_HOSTS> (<#DAY_HOST_INDEX> <#DAY_HOST_IP> <#DAY_HOST_NAME> <#DAY_HOST_DL> <#DAY_HOST_UL> <#DAY_HOST_TOTAL> <#DAY_HOST_BYTES> <#DAY_DATE>)<#END_DAY_HOSTS>]<#END_DAYS>
TPL
run days "$VETREL" flags=commandtype=1 flags=startdate=20261215 flags=enddate=20261217 \
  "flags=logfilepath=$PWD/days/" flags=logfile-incomingprefix=traffic_in_ \
  flags=logfile-outgoingprefix=traffic_out_ "flags=usehtmltemplate=$PWD/days.html"
expect_status "day tags status" 0
expect_text "day tags over saved listings" days.out 'max 2101152 count 3

0=10.0.0.1 

1=127.0.0.1 

2=&lt;i&gt;&quot; 


[even 2026-12-15 2101152 2.00/0.00/2.00: (0 10.0.0.1  0.00 0.00 0.00 4000 2026-12-15) (1 127.0.0.1 localhost 2.00 0.00 2.00 2097152 2026-12-15)]

[odd 2026-12-16 0 0.00/0.00/0.00:]

[even 2026-12-17 5007 0.00/0.00/0.00: (0 10.0.0.1  0.00 0.00 0.00 5000 2026-12-17) (2 &lt;i&gt;&quot;  0.00 0.00 0.00 7 2026-12-17)]



'
expect_text "day tags give no diagnostics" days.err ""

# A template that cannot be opened prints nothing and the run fails,
# naming it.
report missing 20261215 20261215 "$PWD/no-such-template.html"
expect_status "missing template status" 1
expect_text "missing template prints nothing" missing.out ""
expect_text "missing template is named" missing.err \
  "vetrel: template [$PWD/no-such-template.html] cannot be opened: No such file or directory
"

finish
