#!/bin/sh
# Renders the shipped page data/templates/usage.html, filled from the sample
# listings in data/listings/ and the sample DNS log in data/dns/, with
# headless Chromium into a PNG picture.
#   scripts/screenshot.sh BINARY OUTPUT.png
# `make screenshot` keeps the picture of the README in docs/usage-page.png;
# `make demo` makes one in demo-out/. Chromium is found on PATH or given in
# VETREL_CHROMIUM; without it the script says so and ends with status 77.
set -u
binary=${1:?usage: scripts/screenshot.sh BINARY OUTPUT.png}
output=${2:?usage: scripts/screenshot.sh BINARY OUTPUT.png}
root=$(cd "$(dirname "$0")/.." && pwd)
chromium=${VETREL_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ]; then
  echo "screenshot: chromium is not installed (scripts/deps.sh system installs it as root)" >&2
  exit 77
fi
case $output in /*) ;; *) output=$(pwd)/$output ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The page of the demo: 15 to 17 December 2026, from a database made of the
# saved listings and the sample DNS log (the top sites come from its
# lookups), with the time of the report fixed so that the picture changes
# only with the page.
"$binary" flags=commandtype=11 "flags=database=$work/usage.db" >"$work/setup.log" || exit 1
"$binary" flags=commandtype=0 flags=startdate=20261215 flags=enddate=20261217 \
  "flags=logfilepath=$root/data/listings/" flags=logfile-incomingprefix=traffic_in_ \
  flags=logfile-outgoingprefix=traffic_out_ "flags=import=$work/usage.db" >"$work/import.log" || exit 1
"$binary" flags=commandtype=8 "flags=database=$work/usage.db" \
  "flags=dnslogfile=$root/data/dns/messages.0,$root/data/dns/messages" \
  flags=dnsignorehosts=127.0.0.1 >"$work/dns.log" || exit 1
"$binary" flags=commandtype=4 flags=startdate=20261215 flags=enddate=20261217 \
  "flags=database=$work/usage.db" "flags=usehtmltemplate=$root/data/templates/usage.html" \
  >"$work/usage.html" || exit 1
sed -i 's/[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]/2026-12-17 18:05:00/g' "$work/usage.html"

sandbox=""
[ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
mkdir "$work/profile" "$work/home"
# No network, a fresh profile, a light colour scheme and a fixed window.
HOME=$work/home "$root/scripts/isolated" timeout 90 "$chromium" --headless --disable-gpu \
  --disable-quic --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --hide-scrollbars --force-prefers-color-scheme=light \
  --user-data-dir="$work/profile" $sandbox --window-size=900,700 \
  --screenshot="$output" "file://$work/usage.html" >"$work/chromium.log" 2>&1
if [ ! -s "$output" ]; then
  echo "screenshot: chromium wrote no picture" >&2
  tail -5 "$work/chromium.log" >&2
  exit 1
fi
echo "wrote $output"
