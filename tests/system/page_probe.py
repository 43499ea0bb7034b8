#!/usr/bin/env python3
"""Loads a local HTML file in headless Chromium through the DevTools protocol
(over --remote-debugging-pipe, so no port is opened) and prints one JSON
object: the console messages and uncaught exceptions of the page, every
network request other than the page itself, and the value of a JavaScript
expression evaluated after the page has loaded (for measuring the layout).

  page_probe.py CHROMIUM PAGE.html EXPRESSION_FILE PROFILE_DIR
                [--phone WIDTHxHEIGHT] [--screenshot FILE.png]

--phone loads the page as a phone of that size in CSS pixels would (a
touch screen that honours the page's viewport meta tag); without it the
window is 1200x900. --screenshot writes a picture of the whole page.
"""
import argparse
import base64
import fcntl
import json
import os
import subprocess
import time


def move_high(fd):
    high = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
    os.close(fd)
    return high


def main():
    parser = argparse.ArgumentParser()
    for name in ("chromium", "page", "expression_file", "profile"):
        parser.add_argument(name)
    parser.add_argument("--phone", help="WIDTHxHEIGHT in CSS pixels")
    parser.add_argument("--screenshot", help="PNG file of the whole page")
    options = parser.parse_args()
    chromium, page, expression_file, profile = (options.chromium, options.page,
                                                options.expression_file, options.profile)
    phone = None
    if options.phone:
        width, height = options.phone.lower().split("x")
        phone = (int(width), int(height))
    url = "file://" + os.path.abspath(page)
    with open(expression_file, encoding="utf-8") as f:
        expression = f.read()

    to_chrome_r, to_chrome_w = os.pipe()
    from_chrome_r, from_chrome_w = os.pipe()
    # Above 4, so that putting them at 3 and 4 in the child clobbers neither.
    to_chrome_r = move_high(to_chrome_r)
    from_chrome_w = move_high(from_chrome_w)

    def child_fds():
        os.dup2(to_chrome_r, 3)
        os.dup2(from_chrome_w, 4)

    args = [chromium, "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-quic", "--window-size=1200,900",
            "--user-data-dir=" + profile, "--remote-debugging-pipe"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    # The child keeps 3 and 4, which child_fds makes the pipe's ends.
    proc = subprocess.Popen(args, preexec_fn=child_fds, pass_fds=(3, 4, to_chrome_r, from_chrome_w),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(to_chrome_r)
    os.close(from_chrome_w)
    out = os.fdopen(to_chrome_w, "wb", buffering=0)
    inp = os.fdopen(from_chrome_r, "rb", buffering=0)
    pending = b""
    next_id = [0]
    events = []
    deadline = time.time() + 60

    def read_message():
        nonlocal pending
        while b"\0" not in pending:
            if time.time() > deadline:
                raise TimeoutError("chromium did not answer in time")
            chunk = inp.read(65536)
            if not chunk:
                raise EOFError("chromium closed the pipe")
            pending += chunk
        message, pending = pending.split(b"\0", 1)
        return json.loads(message)

    def call(method, params=None, session=None):
        next_id[0] += 1
        message = {"id": next_id[0], "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        out.write(json.dumps(message).encode() + b"\0")
        while True:
            reply = read_message()
            if reply.get("id") == next_id[0]:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            events.append(reply)

    def wait_for(method, session):
        for event in events:
            if event.get("method") == method and event.get("sessionId") == session:
                return
        while True:
            event = read_message()
            events.append(event)
            if event.get("method") == method and event.get("sessionId") == session:
                return

    try:
        target = call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Runtime", "Log", "Network", "Page"):
            call(domain + ".enable", session=session)
        if phone:
            call("Emulation.setDeviceMetricsOverride",
                 {"width": phone[0], "height": phone[1], "deviceScaleFactor": 2, "mobile": True},
                 session=session)
            call("Emulation.setTouchEmulationEnabled", {"enabled": True}, session=session)
        call("Page.navigate", {"url": url}, session=session)
        wait_for("Page.loadEventFired", session)
        value = call("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                     session=session)
        if options.screenshot:
            size = call("Page.getLayoutMetrics", session=session)["cssContentSize"]
            shot = call("Page.captureScreenshot",
                        {"format": "png", "captureBeyondViewport": True,
                         "clip": {"x": 0, "y": 0, "width": size["width"],
                                  "height": size["height"], "scale": 1}},
                        session=session)
            with open(options.screenshot, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        # Whatever the page still does after load shows up here.
        time.sleep(0.5)
        call("Runtime.evaluate", {"expression": "1"}, session=session)
        try:
            call("Browser.close")
        except (EOFError, RuntimeError):
            pass
    finally:
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    console, exceptions, requests = [], [], []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.consoleAPICalled":
            console.append({"type": params.get("type"),
                            "text": " ".join(str(a.get("value", a.get("description", "")))
                                             for a in params.get("args", []))})
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            console.append({"type": entry.get("level"), "text": entry.get("text")})
        elif method == "Runtime.exceptionThrown":
            exceptions.append(params.get("exceptionDetails", {}).get("text"))
        elif method == "Network.requestWillBeSent":
            request_url = params.get("request", {}).get("url", "")
            if request_url != url:
                requests.append(request_url)
    result = value.get("result", {})
    print(json.dumps({"console": console, "exceptions": exceptions, "requests": requests,
                      "value": result.get("value"),
                      "evaluation_error": value.get("exceptionDetails", {}).get("text")},
                     indent=1))


if __name__ == "__main__":
    main()
