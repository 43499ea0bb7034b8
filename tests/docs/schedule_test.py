#!/usr/bin/env python3
"""Every vetrel command line of the router install, as documented, runs with
status 0 on a fake router root.

The lines come from the README's "Installing on the router", from
docs/router.md and from the package's post-install message
(scripts/router/postinst, whose scheduler lines read `cru a NAME "LINE"`).
Scheduler lines lose their five schedule fields; /opt, /var/log and
/www/ext are rewritten into a fresh fake root per document, which holds the
program, the shipped schema and page, a database made by command 11, a
system log with DNS query lines of today, the web folder, and stand-ins for
iptables and nvram first on PATH. Each line runs through sh in document
order; a line that writes a file (`>FILE`, or `>NEW ... && mv NEW FILE`)
must leave it, readable as HTML or JSON. The scheduler lines of the three
documents must be the same six, and each document must give at least the
lines it is known to hold, so the test never passes by finding none.

    tests/docs/schedule_test.py SOURCE_DIR [VETREL]

Without VETREL the host program is built (make build) and build/vetrel runs.
"""
import json
import os
import pathlib
import re
import shlex
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

# Lines each document gives at least: README steps 2 to 5 (1 + 1 + 6 + 1),
# docs/router.md (the database setup, the firewall line, the six scheduler
# lines), the post-install message (the same eight).
EXPECTED_LINES = {"README.md": 9, "docs/router.md": 8, "scripts/router/postinst": 8}
SCHEDULER_LINES = 6

PROGRAM = "/opt/bin/vetrel"
CRON_FIELD = r"[0-9*/,\-]+"
SCHEDULE = re.compile(r"^\s*((?:%s\s+){4}%s)\s+(\S.*)$" % (CRON_FIELD, CRON_FIELD))
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"`([^`]+)`")
# The places of a router that the fake root holds.
ROUTER_PLACE = re.compile(r"(?<![\w.~/-])/(opt|var/log|www/ext)(?=[/\s]|$)")
ABSOLUTE_PATH = re.compile(r"(?<![\w.~/-])(/[^\s,;&|<>()\"']+)")

LEASES = "aa:bb:cc:dd:ee:ff<192.168.1.10<laptop>aa:bb:cc:dd:ee:00<192.168.1.11<phone>"


class Line:
    def __init__(self, where, schedule, command):
        self.where = where        # "README.md:93"
        self.schedule = schedule  # the five fields, or None
        self.command = command    # the shell line without the schedule

    def cron(self):
        return " ".join(self.schedule.split()) + "  " + " ".join(self.command.split())


def split_schedule(text):
    m = SCHEDULE.match(text)
    if m and m.group(2).lstrip().startswith(PROGRAM):
        return m.group(1), m.group(2).strip()
    return None, text.strip()


def fenced_lines(lines, first_number):
    """(number, text) of the lines inside code fences, continuations joined,
    and (number, span) of the code spans outside them."""
    blocks, spans = [], []
    in_code = False
    pending = None
    for offset, raw in enumerate(lines):
        number = first_number + offset
        if FENCE.match(raw):
            in_code = not in_code
            continue
        if not in_code:
            spans.extend((number, span) for span in CODE_SPAN.findall(raw))
            continue
        text = raw.rstrip()
        if pending is not None:
            pending = (pending[0], pending[1] + " " + text.strip())
        else:
            pending = (number, text)
        if pending[1].endswith("\\"):
            pending = (pending[0], pending[1][:-1].rstrip())
            continue
        blocks.append(pending)
        pending = None
    return blocks, spans


def markdown_lines(path, name, section=None):
    text = path.read_text(encoding="utf-8").splitlines()
    start, end = 0, len(text)
    if section is not None:
        heads = [i for i, l in enumerate(text) if l.strip() == "## " + section]
        if not heads:
            return None
        start = heads[0] + 1
        later = [i for i in range(start, len(text)) if text[i].startswith("## ")]
        end = later[0] if later else len(text)
    blocks, spans = fenced_lines(text[start:end], start + 1)
    found = []
    for number, code in blocks:
        stripped = code.strip()
        if stripped.startswith("#") or PROGRAM not in stripped:
            continue
        schedule, command = split_schedule(stripped)
        found.append(Line(f"{name}:{number}", schedule, command))
    for number, span in spans:
        if span.startswith(PROGRAM + " "):
            found.append(Line(f"{name}:{number}", None, span.strip()))
    found.sort(key=lambda l: int(l.where.rsplit(":", 1)[1]))
    return found


def postinst_lines(path, name):
    found = []
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        stripped = raw.strip()
        if stripped.startswith("cru a "):
            words = shlex.split(stripped)
            if len(words) != 4:
                found.append(Line(f"{name}:{number}", "?", "unreadable cru line: " + stripped))
                continue
            schedule, command = split_schedule(words[3])
            found.append(Line(f"{name}:{number}", schedule or "?", command))
        elif stripped.startswith(PROGRAM + " "):
            found.append(Line(f"{name}:{number}", None, stripped))
    return found


def rewrite(command, root):
    return ROUTER_PLACE.sub(lambda m: f"{root}/{m.group(1)}", command)


def outside_paths(command, root):
    return [p for p in ABSOLUTE_PATH.findall(command)
            if p != "/dev/null" and not p.startswith(root + "/")]


def written_file(command):
    """The file a line leaves: the target of its final mv, else of its >."""
    m = re.search(r"&&\s*mv\s+(\S+)\s+(\S+)\s*$", command)
    if m:
        return m.group(2), m.group(1)
    for target in re.findall(r"(?<![0-9&])>\s*(\S+)", command):
        if target != "/dev/null":
            return target, None
    return None, None


def syslog_lines():
    stamp = time.strftime("%b %e %H:%M:%S")
    return "".join(f"{stamp} dnsmasq[812]: {text}\n" for text in (
        "query[A] news.site.test from 192.168.1.10",
        "forwarded news.site.test to 10.0.0.1",
        "query[AAAA] mail.example.test from 192.168.1.11",
        "query[A] router.lan from 127.0.0.1",
    ))


def rule_rows(addresses):
    rows = ""
    for a in addresses:
        rows += "%8d %8d            all  --  *      *       %-20s %s\n" % (7, 9000000, "0.0.0.0/0", a)
        rows += "%8d %8d            all  --  *      *       %-20s %s\n" % (3, 3000000, a, "0.0.0.0/0")
    return rows


def make_root(base, source, program):
    """A fresh router root and the environment its lines run in."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="router-", dir=base))
    for folder in ("opt/bin", "opt/share/vetrel", "opt/var", "var/log", "www/ext", "fake", "home"):
        (root / folder).mkdir(parents=True)
    shutil.copy2(program, root / "opt/bin/vetrel")
    shutil.copy2(source / "schema.sql", root / "opt/share/vetrel/schema.sql")
    shutil.copy2(source / "data/templates/usage.html", root / "opt/share/vetrel/usage.html")
    # The rotated log holds the first lookup, the current one all of them.
    (root / "var/log/messages.0").write_text(syslog_lines().splitlines(True)[0])
    (root / "var/log/messages").write_text(syslog_lines())
    fake = root / "fake"
    (fake / "leases").write_text(LEASES)
    # The chain as the firewall script left it, with counts since the last capture.
    (fake / "chain").write_text(rule_rows(["192.168.1.10", "192.168.1.11"]))
    env = {
        "PATH": f"{source}/tests/fixtures/setup:/usr/sbin:/usr/bin:/sbin:/bin",
        "VETREL_FAKE_DIR": str(fake),
        "HOME": str(root / "home"),
        "LANG": "C",
        "LC_ALL": "C",
    }
    made = subprocess.run([str(root / "opt/bin/vetrel"), "flags=commandtype=11",
                           f"flags=database={root}/opt/var/vetrel.db"],
                          env=env, cwd=root / "home", capture_output=True, text=True)
    if made.returncode != 0:
        raise RuntimeError("command 11 could not make the database:\n" + made.stdout + made.stderr)
    return root, env


def check_written(path, stale):
    if not os.path.isfile(path) or os.path.getsize(path) == 0:
        return f"left no file {path}"
    if stale and os.path.exists(stale):
        return f"left the temporary file {stale}"
    text = pathlib.Path(path).read_text(encoding="utf-8", errors="replace")
    if path.endswith(".json"):
        try:
            json.loads(text)
        except ValueError as e:
            return f"wrote {path}, which is no JSON: {e}"
    elif path.endswith(".html") and "</html>" not in text.lower():
        return f"wrote {path}, which is no HTML page"
    return None


def table_rows(database, table):
    with sqlite3.connect(database) as db:
        return db.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0]


def run_document(name, lines, base, source, program):
    failures = []
    root, env = make_root(base, source, program)
    for line in lines:
        command = rewrite(line.command, str(root))
        stray = outside_paths(command, str(root))
        if stray:
            failures.append(f"{line.where}: names places a router install does not hold: {stray}\n  {line.command}")
            continue
        try:
            done = subprocess.run(["sh", "-c", command], env=env, cwd=root / "home",
                                  capture_output=True, text=True, timeout=120)
            status = done.returncode
        except subprocess.TimeoutExpired:
            status = "a timeout"
        problem = None
        if status != 0:
            problem = f"ended with status {status}"
        else:
            target, stale = written_file(command)
            if target:
                problem = check_written(target, stale)
        if problem:
            # Once more without the redirections that hide what it says.
            loud = re.sub(r"\s*2?>\s*/dev/null(\s+2>&1)?", "", command)
            again = subprocess.run(["sh", "-c", loud], env=env, cwd=root / "home",
                                   capture_output=True, text=True, timeout=120)
            said = (again.stdout + again.stderr).strip().splitlines()[-8:]
            failures.append(f"{line.where}: {problem}\n  {line.command}\n    " + "\n    ".join(said))
        else:
            print(f"  ok {line.where}: {line.command[:100]}")
    database = root / "opt/var/vetrel.db"
    if not failures:
        if any("flags=commandtype=2" in l.command for l in lines) and table_rows(database, "bandwidthusage") == 0:
            failures.append(f"{name}: the capture stored no traffic")
        if any("flags=dnslogfile=/" in l.command for l in lines) and table_rows(database, "dnsusage") == 0:
            failures.append(f"{name}: the DNS import stored no lookup")
    return failures


def main():
    source = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    if len(sys.argv) > 2:
        program = pathlib.Path(sys.argv[2]).resolve()
    else:
        env = dict(os.environ, MAKEFLAGS="")
        built = subprocess.run([os.environ.get("MAKE", "make"), "-s", "-C", str(source), "build"],
                               env=env, capture_output=True, text=True)
        if built.returncode != 0:
            print(built.stdout + built.stderr)
            print("FAIL: make build")
            return 1
        program = source / "build/vetrel"

    documents = {
        "README.md": markdown_lines(source / "README.md", "README.md", "Installing on the router"),
        "docs/router.md": markdown_lines(source / "docs/router.md", "docs/router.md"),
        "scripts/router/postinst": postinst_lines(source / "scripts/router/postinst",
                                                  "scripts/router/postinst"),
    }
    failures = []
    crons = {}
    for name, lines in documents.items():
        if lines is None:
            failures.append(f"{name}: no section \"Installing on the router\"")
            continue
        if len(lines) < EXPECTED_LINES[name]:
            failures.append(f"{name}: {len(lines)} vetrel lines found, at least {EXPECTED_LINES[name]} expected")
        crons[name] = sorted(l.cron() for l in lines if l.schedule)
        if len(crons[name]) != SCHEDULER_LINES:
            failures.append(f"{name}: {len(crons[name])} scheduler lines, {SCHEDULER_LINES} expected")
    names = list(crons)
    for other in names[1:]:
        if crons[other] != crons[names[0]]:
            only_first = sorted(set(crons[names[0]]) - set(crons[other]))
            only_other = sorted(set(crons[other]) - set(crons[names[0]]))
            failures.append(f"the scheduler lines of {other} differ from those of {names[0]}:\n"
                            + "".join(f"  only in {names[0]}: {c}\n" for c in only_first)
                            + "".join(f"  only in {other}: {c}\n" for c in only_other))

    base = tempfile.mkdtemp(prefix="vetrel-schedule-")
    try:
        for name, lines in documents.items():
            if not lines:
                continue
            print(f"{name}: {len(lines)} lines")
            failures += run_document(name, lines, base, source, program)
    finally:
        shutil.rmtree(base, ignore_errors=True)

    for failure in failures:
        print("FAIL: " + failure)
    total = sum(len(l or []) for l in documents.values())
    if failures:
        return 1
    print(f"ok: {total} documented lines ran with status 0 on a fake router root")
    return 0


if __name__ == "__main__":
    sys.exit(main())
