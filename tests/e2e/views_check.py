#!/usr/bin/env python3
"""Reads a report back into normalised lines, one per client (and day, month
or site), so that the shell can compare the console, HTML, JSON and CSV forms
of the same figures. Host texts and sites are printed as JSON strings, so a
line end inside one keeps the record on one line; amounts are megabytes with
two decimals, as the console prints them.

  views_check.py MODE FILE
MODE: console-totals json-totals csv-totals console-days json-days csv-days
      json-months csv-months console-dns json-dns csv-dns json-top csv-top
      json-quota csv-quota json-valid csv-valid
"""
import csv
import io
import json
import re
import sys

MB = 1048576


def mb(n):
    return "%.2f" % (int(n) / MB)


def q(text):
    return json.dumps(text, ensure_ascii=False)


def count(n):
    """A lookup count as the console shows it: unknown for a count not kept."""
    return "unknown" if n is None else str(int(n))


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def console_rows(path, lead):
    # The host text may hold line ends: match over the whole text.
    pattern = re.compile(lead + r"\[(.*?)\]\tIncoming \[([0-9.]+) MB\]\tOutgoing "
                         r"\[([0-9.]+) MB\]\tTotal \[([0-9.]+) MB\]\n", re.S)
    return pattern.findall(read_text(path))


def load_json(path):
    with open(path, "rb") as f:
        raw = f.read()
    raw.decode("utf-8")  # strict: the output must be UTF-8
    return json.loads(raw)


def load_csv(path):
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    # Every record ends with CR LF; inside quotes a bare LF may occur.
    assert text.endswith("\r\n"), "CSV does not end with CR LF"
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    header = rows[0]
    for row in rows[1:]:
        assert len(row) == len(header), f"record of {len(row)} fields, header has {len(header)}"
    return [dict(zip(header, row)) for row in rows[1:]]


def main():
    mode, path = sys.argv[1], sys.argv[2]
    out = []
    if mode == "console-totals":
        for host, i, o, t in console_rows(path, r"Totals for host "):
            out.append(f"{q(host)}|{i}|{o}|{t}")
    elif mode == "json-totals":
        doc = load_json(path)
        assert doc["report"] == "totals" and doc["unit"] == "bytes"
        ti = to = 0
        for c in doc["clients"]:
            assert c["total"] == c["download"] + c["upload"]
            ti += c["download"]
            to += c["upload"]
            # The console report holds 19 characters of a host text.
            out.append(f"{q(c['host'].encode()[:19].decode('utf-8', 'replace'))}|"
                       f"{mb(c['download'])}|{mb(c['upload'])}|{mb(c['total'])}")
        tot = doc["totals"]
        assert (tot["download"], tot["upload"], tot["total"]) == (ti, to, ti + to), tot
    elif mode == "csv-totals":
        for r in load_csv(path):
            assert int(r["total"]) == int(r["download"]) + int(r["upload"])
            out.append(f"{q(r['host'].encode()[:19].decode('utf-8', 'replace'))}|"
                       f"{mb(r['download'])}|{mb(r['upload'])}|{mb(r['total'])}")
    elif mode == "console-days":
        for day, host, i, o, t in re.findall(
                r"(?:Day|Month) \[([0-9 -]+)\]\tHost \[(.*?)\]\tIncoming \[([0-9.]+) MB\]\t"
                r"Outgoing \[([0-9.]+) MB\]\tTotal \[([0-9.]+) MB\]\n", read_text(path), re.S):
            out.append(f"{day.replace(' - ', '..')}|{q(host)}|{i}|{o}|{t}")
    elif mode in ("json-days", "json-months"):
        doc = load_json(path)
        assert doc["report"] == ("daily" if mode == "json-days" else "monthly")
        ti = to = 0
        for r in doc["rows"]:
            assert r["total"] == r["download"] + r["upload"]
            ti += r["download"]
            to += r["upload"]
            period = r["day"] if "day" in r else r["month_start"] + ".." + r["month_end"]
            out.append(f"{period}|{q(r['host'])}|{mb(r['download'])}|{mb(r['upload'])}|"
                       f"{mb(r['total'])}")
        assert doc["totals"]["download"] == ti and doc["totals"]["upload"] == to
    elif mode in ("csv-days", "csv-months"):
        for r in load_csv(path):
            period = r["day"] if "day" in r else r["month_start"] + ".." + r["month_end"]
            out.append(f"{period}|{q(r['host'])}|{mb(r['download'])}|{mb(r['upload'])}|"
                       f"{mb(r['total'])}")
    elif mode == "bytes-months":
        # month|host|download|upload in bytes, for sums compared with reports
        for r in load_json(path)["rows"]:
            out.append(f"{r['month_start']}|{r['month_end']}|{q(r['host'])}|{r['download']}|"
                       f"{r['upload']}")
    elif mode == "bytes-totals":
        for c in load_json(path)["clients"]:
            out.append(f"{q(c['host'])}|{c['download']}|{c['upload']}")
    elif mode == "console-dns":
        # with flags=dnslookups: the count ends the row
        for host, site, at, n in re.findall(
                r"Host \[(.*?)\]\tWebsite \[(.*?)\]\tTimestamp \[(.*?)\]\tLookups \[(.*?)\]\n",
                read_text(path), re.S):
            out.append(f"{q(host)}|{q(site)}|{at}|{n}")
    elif mode == "json-dns":
        doc = load_json(path)
        assert doc["report"] == "dns"
        for c in doc["clients"]:
            for d in c["days"]:
                for s in d["sites"]:
                    assert s["latest"].startswith(d["day"] + "T"), s
                    out.append(f"{q(c['host'])}|{q(s['site'])}|{s['latest'][:19].replace('T', ' ')}|"
                               f"{count(s['lookups'])}")
    elif mode == "csv-dns":
        for r in load_csv(path):
            out.append(f"{q(r['host'])}|{q(r['site'])}|{r['latest'][:19].replace('T', ' ')}|"
                       f"{count(r['lookups'] or None)}")
    elif mode == "json-top":
        doc = load_json(path)
        assert doc["report"] == "top_sites"
        for c in doc["clients"]:
            for s in c["sites"]:
                out.append(f"{q(c['host'])}|{s['rank']}|{q(s['site'])}|{s['days']}|"
                           f"{count(s['lookups'])}")
    elif mode == "csv-top":
        for r in load_csv(path):
            out.append(f"{q(r['host'])}|{r['rank']}|{q(r['site'])}|{r['days']}|"
                       f"{count(r['lookups'] or None)}")
    elif mode == "json-quota":
        doc = load_json(path)
        out.append(doc["state"])
        for c in doc["checks"]:
            out.append(f"{c['scope']}|{q(c['host'] or '')}|{c['used']}|{c['limit']}|{c['state']}")
    elif mode == "csv-quota":
        for r in load_csv(path):
            out.append(f"{r['scope']}|{q(r['host'])}|{r['used']}|{r['limit']}|{r['state']}")
    elif mode == "json-valid":
        load_json(path)
    elif mode == "csv-valid":
        load_csv(path)
    else:
        sys.exit("unknown mode " + mode)
    for line in out:
        print(line)


if __name__ == "__main__":
    main()
