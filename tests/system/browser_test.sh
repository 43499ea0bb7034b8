# A real browser: the HTML of the traffic report (command 4), of the DNS
# report (command 10) and of the shipped page template are rendered by
# headless Chromium, and the DOM it builds must hold one table row per client
# (or per stored lookup) with the right figures. The shipped page is also
# loaded as a phone 390 px wide would load it: nothing may stick out sideways
# or be cut off, in megabytes and in readable units. Chromium runs without a
# network, on local files only, with a fresh profile. The phone pictures are
# written to the test's folder; VETREL_SCREENSHOT_DIR, when set, keeps a copy.
. "$VETREL_SOURCE_DIR/tests/system/lib.sh"
CHROMIUM=${VETREL_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$CHROMIUM" ] || skip "chromium is not installed (scripts/deps.sh system installs it as root)"
need_tool sqlite3 python3 unshare ip
isolate_self

export HOME="$TEST_TMP/home"
mkdir -p "$HOME"
# render HTML_FILE DOM_FILE: the DOM as the browser built it.
render() {
  local sandbox=""
  [ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
  rm -rf "$TEST_TMP/profile"
  mkdir "$TEST_TMP/profile"
  timeout 90 "$CHROMIUM" --headless --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$TEST_TMP/profile" $sandbox --dump-dom "file://$TEST_TMP/$1" \
    >"$2" 2>"$2.err"
  [ -s "$2" ] || { fail "chromium rendered nothing for $1"; tail -5 "$2.err"; }
}
rows() { python3 "$VETREL_SOURCE_DIR/tests/system/dom_rows.py" "$1"; }

# Traffic of today for three clients, in bytes, several rows each.
make_db usage.db
today=$(date +%Y-%m-%d)
cat >traffic.txt <<'ROWS'
127.0.0.1 1048576 524288
127.0.0.1 2097152 10000
10.77.1.10 5000000 250000
10.77.1.10 123456 7890
10.77.1.10 1 1
10.77.2.10 734003 3670016
ROWS
while read -r host in out; do
  sqlite3 usage.db "INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb) VALUES ('$today 10:00:00', '$host', $in, $out)"
done <traffic.txt
# Expected per client, in the order the clients first appear: address, MB
# in, MB out, MB total.
awk '{ if (!($1 in i)) order[n++] = $1; i[$1] += $2; o[$1] += $3 }
  END { for (k = 0; k < n; k++) { h = order[k]
        printf "%s|%.2f MB|%.2f MB|%.2f MB\n", h, i[h] / 1048576, o[h] / 1048576, (i[h] + o[h]) / 1048576 } }' \
  traffic.txt | sort >clients.expected

echo "-- the built-in HTML report (command 4)"
"$VETREL" 4 today today usage.db >report4.html
render report4.html dom4.html
rows dom4.html >rows4
grep -E '^(even|odd)\|' rows4 | cut -d'|' -f2- | sort >clients.actual
expect_file "command 4: one row per client with its MB figures" clients.actual clients.expected
expect_eq "command 4: row classes alternate" "$(grep -E '^(even|odd)\|' rows4 | cut -d'|' -f1 | tr '\n' ' ' | sed 's/ $//')" "even odd even"
awk -F'|' '{ i += $2; o += $3 } END { printf "header|Total|%.2f MB|%.2f MB|%.2f MB\n", i, o, i + o }' \
  clients.expected >total.expected
expect_eq "command 4: totals row (sum of the rounded rows may differ, so from the bytes)" \
  "$(grep '^header|Total|' rows4)" \
  "$(awk '{ i += $2; o += $3 } END { printf "header|Total|%.2f MB|%.2f MB|%.2f MB", i / 1048576, o / 1048576, (i + o) / 1048576 }' traffic.txt)"

echo "-- the shipped page template (flags=usehtmltemplate=)"
# Lookups beside the traffic: two clients with sites of the range (one name
# that must stay text, one site on two days but fewer lookups), the third
# client none; a day before the range does not count. (A copy: the DNS
# report below reads lookups of its own from usage.db.)
cp usage.db sites.db
sqlite3 sites.db "INSERT INTO dnsusage (timestamp, website, host, datestamp, lookups) VALUES
  ('$today 10:00:00', 'news.site.test', '127.0.0.1', '$today 00:00:00', 40),
  ('$today 10:05:00', 'a<b>&c.test', '127.0.0.1', '$today 00:00:00', 7),
  ('$today 10:06:00', 'mail.site.test', '127.0.0.1', '$today 00:00:00', 2),
  ('$today 10:07:00', 'cdn.site.test', '127.0.0.1', '$today 00:00:00', 1),
  ('$today 11:00:00', 'video.test', '10.77.1.10', '$today 00:00:00', 3),
  ('$(date -d yesterday +%F) 11:00:00', 'video.test', '10.77.1.10', '$(date -d yesterday +%F) 00:00:00', 90)"
"$VETREL" 4 today today sites.db "flags=usehtmltemplate=$VETREL_SOURCE_DIR/data/templates/usage.html" >template.html
render template.html domt.html
rows domt.html >rowst
# A client row holds address, name, download, upload, total and the bar.
grep -E '^(even|odd)\|' rowst | awk -F'|' '{ printf "%s|%s|%s|%s\n", $2, $4, $5, $6 }' | sort >tclients.actual
expect_file "template: one row per client with its MB figures" tclients.actual clients.expected
expect_eq "template: the name column of 127.0.0.1 (from /etc/hosts)" "$(grep -E '^(even|odd)\|127\.0\.0\.1\|' rowst | cut -d'|' -f3)" \
  "localhost"
expect_eq "template: totals row" \
  "$(grep '|All clients|' rowst)" \
  "$(awk '{ i += $2; o += $3 } END { printf "|All clients|%.2f MB|%.2f MB|%.2f MB||", i / 1048576, o / 1048576, (i + o) / 1048576 }' traffic.txt)"
# The top sites column: the first three by lookups of the range, the name as text.
expect_eq "template: top sites of 127.0.0.1 by lookups" \
  "$(grep -E '^(even|odd)\|127\.0\.0\.1\|' rowst | cut -d'|' -f8)" \
  "news.site.test (40), a<b>&c.test (7), mail.site.test (2)"
expect_eq "template: top sites of 10.77.1.10, the range's lookups only" \
  "$(grep -E '^(even|odd)\|10\.77\.1\.10\|' rowst | cut -d'|' -f8)" "video.test (3)"
expect_eq "template: a client without lookups shows no sites" \
  "$(grep -E '^(even|odd)\|10\.77\.2\.10\|' rowst | cut -d'|' -f8)" ""
expect_eq "template: no tag left unfilled in the DOM" "$(grep -oE '<#[A-Z_]+>' domt.html | wc -l)" 0

echo "-- the shipped page's traffic per day (day tags), probed through the DevTools protocol"
# Three days, three clients, not every client every day.
make_db days.db
d0=$(date -d "today -2 days" +%Y-%m-%d); d1=$(date -d "yesterday" +%Y-%m-%d); d2=$today
sqlite3 days.db "INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb) VALUES
  ('$d0 09:00:00', '127.0.0.1', 300000000, 1000000), ('$d0 10:00:00', '10.77.1.10', 50000000, 0),
  ('$d1 11:00:00', '10.77.1.10', 700000000, 20000000), ('$d1 12:00:00', '10.77.2.10', 90000000, 9),
  ('$d2 08:00:00', '127.0.0.1', 5000, 0), ('$d2 09:30:00', '10.77.2.10', 400000000, 100000000)"
sqlite3 -separator '|' days.db "SELECT date(log_datetime), host, CAST(sum(in_mb) + sum(out_mb) AS INTEGER)
  FROM bandwidthusage GROUP BY 1, 2 ORDER BY 1, 2" >days.expected
"$VETREL" flags=commandtype=4 "flags=startdate=$(date -d "today -2 days" +%Y%m%d)" flags=enddate=today \
  flags=database=days.db "flags=usehtmltemplate=$VETREL_SOURCE_DIR/data/templates/usage.html" >days.html
cat >measure.js <<'JS'
JSON.stringify({
  scale: getComputedStyle(document.documentElement).getPropertyValue("--day-max").trim(),
  days: [...document.querySelectorAll(".day")].map(day => ({
    day: day.dataset.day,
    bytes: Number(day.dataset.bytes),
    stack: day.querySelector(".stack").getBoundingClientRect().width,
    segs: [...day.querySelectorAll(".seg")].map(seg => ({
      host: seg.dataset.host, bytes: Number(seg.dataset.bytes),
      width: seg.getBoundingClientRect().width, colour: getComputedStyle(seg).backgroundColor}))}))})
JS
rm -rf "$TEST_TMP/profile"
timeout 120 python3 "$VETREL_SOURCE_DIR/tests/system/page_probe.py" "$CHROMIUM" days.html measure.js \
  "$TEST_TMP/profile" >probe.json 2>probe.err || { fail "the page probe failed"; tail -5 probe.err; }
python3 - probe.json days.expected >bars.report <<'PY'
import json, sys
probe = json.load(open(sys.argv[1]))
expected = [line.strip().split("|") for line in open(sys.argv[2]) if line.strip()]
value = json.loads(probe["value"] or "{}")
print("console errors:", [m for m in probe["console"] if m["type"] in ("error", "assert")] + probe["exceptions"])
print("network requests:", probe["requests"])
shown = [(d["day"], s["host"], s["bytes"]) for d in value.get("days", []) for s in d["segs"]]
print("bars:", sorted(shown) == sorted((e[0], e[1], int(e[2])) for e in expected), len(shown))
largest = max(d["bytes"] for d in value["days"])
print("scale is the busiest day:", value["scale"] == str(largest))
worst = 0.0
for d in value["days"]:
    assert d["bytes"] == sum(s["bytes"] for s in d["segs"]), d
    for s in d["segs"]:
        worst = max(worst, abs(s["width"] - d["stack"] * s["bytes"] / largest))
print("widths within a pixel of bytes x stack / busiest day:", worst <= 1.0, round(worst, 3))
colours = {}
for d in value["days"]:
    for s in d["segs"]:
        colours.setdefault(s["host"], set()).add(s["colour"])
print("one colour per client, all different:",
      all(len(c) == 1 for c in colours.values()) and len({next(iter(c)) for c in colours.values()}) == len(colours))
PY
cat bars.report
expect_eq "page: days shown" "$(python3 -c 'import json,sys; print(len(json.loads(json.load(open("probe.json"))["value"])["days"]))')" 3
expect_eq "page: no console errors" "$(grep '^console errors:' bars.report)" "console errors: []"
expect_eq "page: no network requests" "$(grep '^network requests:' bars.report)" "network requests: []"
expect_eq "page: one bar piece per client and day, with its bytes" "$(grep '^bars:' bars.report)" "bars: True 6"
expect_eq "page: the scale is the busiest day" "$(grep '^scale' bars.report)" "scale is the busiest day: True"
expect_eq "page: widths in proportion to the bytes" "$(sed -n 's/^widths within a pixel of bytes x stack \/ busiest day: \([A-Za-z]*\).*/\1/p' bars.report)" "True"
expect_eq "page: a colour per client" "$(grep '^one colour' bars.report)" "one colour per client, all different: True"

echo "-- the shipped page on a phone (390 px wide) and on the desktop"
# Figures of every width a month may bring: 15 GB, 900 GB, a few bytes.
make_db phone.db
sqlite3 phone.db "INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb) VALUES
  ('$today 09:00:00', '127.0.0.1', 16106127360, 1073741824),
  ('$today 10:00:00', '10.77.1.10', 966367641600, 5368709120),
  ('$today 11:00:00', '10.77.2.10', 1234567, 0),
  ('$today 12:00:00', '10.77.3.10', 0, 52428800)"
cat >fit.js <<'JS'
(() => {
  const width = window.innerWidth;
  const shown = e => e.getClientRects().length > 0;
  const text = e => e.textContent.replace(/\s+/g, " ").trim();
  const cells = [...document.querySelectorAll("td, th")].filter(shown);
  return JSON.stringify({
    viewport: width,
    documentWidth: document.documentElement.scrollWidth,
    table: getComputedStyle(document.querySelector("table")).display,
    scrollers: [...document.querySelectorAll(".scroll")].filter(e => e.scrollWidth > e.clientWidth).length,
    clipped: cells.filter(c => c.scrollWidth > c.clientWidth).map(text),
    outside: [...document.querySelectorAll("body *")].filter(shown)
      .filter(e => { const r = e.getBoundingClientRect(); return r.left < -0.5 || r.right > width + 0.5; })
      .map(e => e.tagName.toLowerCase() + "." + e.className),
    amounts: [...document.querySelectorAll("td.num")].filter(shown).map(c => ({
      text: text(c), scroll: c.scrollWidth, client: c.clientWidth}))});
})()
JS
# fit PAGE NAME [probe options]: the layout of PAGE as NAME.json and a report
# NAME.fit of what must hold, with the amounts the page's own text holds.
fit() {
  local page=$1 name=$2; shift 2
  rm -rf "$TEST_TMP/profile"
  timeout 120 python3 "$VETREL_SOURCE_DIR/tests/system/page_probe.py" "$CHROMIUM" "$page" fit.js \
    "$TEST_TMP/profile" "$@" >"$name.json" 2>"$name.err" || { fail "the page probe failed for $name"; tail -5 "$name.err"; }
  rows "$page" | grep -E '^(even|odd)?\|' | awk -F'|' '{ for (i = 2; i <= NF; i++) if ($i ~ /^[0-9.]+ [KMGT]?B$/) print $i }' \
    >"$name.amounts"
  python3 - "$name.json" "$name.amounts" >"$name.fit" <<'PY'
import json, sys
probe = json.load(open(sys.argv[1]))
value = json.loads(probe["value"] or "{}")
expected = [line.strip() for line in open(sys.argv[2]) if line.strip()]
print("console errors:", [m for m in probe["console"] if m["type"] in ("error", "assert")] + probe["exceptions"])
print("viewport:", value["viewport"], "document width:", value["documentWidth"])
print("fits:", value["documentWidth"] <= value["viewport"] and value["scrollers"] == 0 and not value["outside"],
      value["outside"][:5])
print("clipped cells:", value["clipped"])
amounts = value["amounts"]
print("amount cells whole:", all(a["scroll"] <= a["client"] for a in amounts),
      [a for a in amounts if a["scroll"] > a["client"]])
print("amounts shown:", [a["text"] for a in amounts] == expected, len(amounts))
print("table layout:", value["table"])
PY
}
"$VETREL" 4 today today phone.db "flags=usehtmltemplate=$VETREL_SOURCE_DIR/data/templates/usage.html" >phone.html
"$VETREL" 4 today today phone.db flags=readableunits \
  "flags=usehtmltemplate=$VETREL_SOURCE_DIR/data/templates/usage.html" >phone-readable.html
fit phone.html phone --phone 390x844 --screenshot "$TEST_TMP/phone.png"
fit phone-readable.html phone-readable --phone 390x844 --screenshot "$TEST_TMP/phone-readable.png"
fit phone.html desktop
for name in phone phone-readable desktop; do
  expect_eq "$name: no console errors" "$(grep '^console errors:' $name.fit)" "console errors: []"
  expect_eq "$name: nothing wider than the window, nothing scrolls sideways" "$(grep '^fits:' $name.fit)" "fits: True []"
  expect_eq "$name: no cell's content is cut off" "$(grep '^clipped' $name.fit)" "clipped cells: []"
  expect_eq "$name: every amount cell holds its figure whole" "$(grep '^amount cells' $name.fit)" "amount cells whole: True []"
  expect_eq "$name: every amount shown, client rows and totals" "$(grep '^amounts shown:' $name.fit)" "amounts shown: True 15"
done
expect_eq "phone: 390 px wide" "$(grep '^viewport:' phone.fit)" "viewport: 390 document width: 390"
expect_eq "phone: the clients are stacked, not a table" "$(grep '^table layout:' phone.fit)" "table layout: block"
expect_eq "desktop: the clients stay a table" "$(grep '^table layout:' desktop.fit)" "table layout: table"
expect_eq "phone, readable units: the amounts carry their units" "$(rows phone-readable.html | grep -E '^(even|odd)\|127\.0\.0\.1\|' | cut -d'|' -f4-6)" \
  "15.00 GB|1.00 GB|16.00 GB"
# The picture of the whole page is as wide as the phone (2 device pixels a
# CSS pixel): content wider than the screen would widen it.
for picture in phone phone-readable; do
  expect_eq "$picture: the picture of the whole page is 780 device pixels wide" "$(python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(24); print(struct.unpack(">I", d[16:20])[0] if d[:8] == b"\x89PNG\r\n\x1a\n" else "no PNG")' "$TEST_TMP/$picture.png" 2>&1)" \
    780
  [ -n "${VETREL_SCREENSHOT_DIR:-}" ] && cp "$TEST_TMP/$picture.png" "$VETREL_SCREENSHOT_DIR/"
done

echo "-- the DNS report (command 10)"
cat >lookups.txt <<'ROWS'
127.0.0.11|www.site.test|10:00:01
127.0.0.12|mail.site.test|10:00:02
127.0.0.11|news.site.test|10:00:03
127.0.0.13|x.other.test|10:00:04
ROWS
while IFS='|' read -r host site at; do
  sqlite3 usage.db "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES ('$today $at', '$site', '$host', '$today 00:00:00')"
done <lookups.txt
awk -F'|' -v today="$today" '{ printf "%s|%s|%s|%s %s\n", (NR % 2 ? "odd" : "even"), $1, $2, today, $3 }' \
  lookups.txt >dns.expected
"$VETREL" 10 flags=database=usage.db flags=startdate=today flags=enddate=today >report10.html
render report10.html dom10.html
rows dom10.html | grep -E '^(even|odd)\|' >dns.actual
expect_file "command 10: one row per lookup, by time, classes from odd" dns.actual dns.expected
finish
