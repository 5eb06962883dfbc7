#!/usr/bin/env python3
"""Save-to-repaint on the demo site in headless Chromium: `tamarquill make --watch` and
`brindlecorpc serve --reload-on-change --live-reload` run, a page is open in the browser, and each of EDITS
(default 20) saves of site/index.htm is timed until the browser has loaded the page again and it shows the
edit. Prints the median and the 95th percentile beside the time of one plain make (the floor: what no
watch can save) and the browser's own reload of the page (Page.reload, the floor on the browser's side), and
how much of it passed before the reload reached the live-reload stream. Chromium is driven through its DevTools protocol on a pipe, with the standard library.
Usage: save_to_repaint.py BIN_DIR [EDITS] [CHROMIUM]"""

import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "demo")
MARK = '<p id="mark">edit %d</p>'


class Browser:
    """Headless Chromium with one page, spoken to over --remote-debugging-pipe (fds 3 and 4)."""

    def __init__(self, chromium, profile):
        to_browser, self.commands = os.pipe()
        self.answers, from_browser = os.pipe()

        def pipes():
            os.dup2(to_browser, 3)
            os.dup2(from_browser, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--user-data-dir=" + profile, "--no-first-run", "about:blank"],
            preexec_fn=pipes, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = next(t for t in self.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=target["targetId"], flatten=True)["sessionId"]
        self.call("Page.enable", session=True)

    def send(self, method, session, params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.answers, 65536)
            if not chunk:
                raise RuntimeError("Chromium went away")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=False, **params):
        id = self.send(method, session, params)
        while True:
            message = self.receive()
            if message.get("id") == id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]
            self.events.append(message)

    def wait_for_load(self):
        while True:
            message = self.events.pop(0) if self.events else self.receive()
            if message.get("method") == "Page.loadEventFired":
                return

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", session=True, expression=expression)["result"].get("value")

    def close(self):
        self.process.kill()
        self.process.wait()


def percentile(samples, p):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, math.ceil(p / 100 * len(ordered)) - 1)]


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    edits = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    chromium = sys.argv[3] if len(sys.argv) > 3 else "chromium"
    folder = tempfile.mkdtemp(prefix="save-to-repaint-")
    shutil.copytree(SOURCE, folder, dirs_exist_ok=True)
    page_file = os.path.join(folder, "site", "index.htm")
    with open(page_file, "rb") as f:
        original = f.read()
    marked = lambda n: original.replace(b"<table>", (MARK % n).encode() + b"\n<table>", 1)
    with open(page_file, "wb") as f:
        f.write(marked(0))

    tamarquill = os.path.join(bin_dir, "tamarquill")
    plain = []
    for _ in range(5):
        t = time.perf_counter()
        subprocess.run([tamarquill, "make", "demo.kvd", "--quiet"], cwd=folder, check=True)
        plain.append(time.perf_counter() - t)

    env = dict(os.environ, XDG_CONFIG_HOME=folder)
    watch = subprocess.Popen([tamarquill, "make", "--watch", "demo.kvd", "--quiet"], cwd=folder,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    args = [os.path.join(bin_dir, "brindlecorpc"), "serve", "demo.kvb", "--http-port", "0", "--reload-on-change",
            "--live-reload"]
    for service in ("download", "name", "ram", "datagram"):
        args += ["--" + service + "-port", "0"]
    serve = subprocess.Popen(args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=env)
    control = re.search(r"control interface on (\S+)/api/", serve.stderr.readline()).group(1)
    address = serve.stdout.readline().strip()
    reloads = []  # when each reload reached a listener of the stream the pages listen on

    def listen():
        with urllib.request.urlopen(control + "/live-reload") as stream:
            for line in stream:
                if line.startswith(b"data: "):
                    reloads.append(time.perf_counter())
    threading.Thread(target=listen, daemon=True).start()
    browser = Browser(chromium, os.path.join(folder, "profile"))
    times = []
    heard = []
    reloaded = []
    try:
        browser.call("Page.navigate", session=True, url=address)
        browser.wait_for_load()
        assert browser.evaluate("document.getElementById('mark').textContent") == "edit 0"
        time.sleep(0.5)  # the watch has settled after its first make
        for _ in range(edits):
            t = time.perf_counter()
            browser.call("Page.reload", session=True)
            browser.wait_for_load()
            reloaded.append(time.perf_counter() - t)
        for n in range(1, edits + 1):
            t = time.perf_counter()
            with open(page_file, "wb") as f:
                f.write(marked(n))
            while True:
                browser.wait_for_load()
                if browser.evaluate("document.getElementById('mark').textContent") == "edit %d" % n:
                    break
            times.append(time.perf_counter() - t)
            heard.append(min((r for r in reloads if r > t), default=t + times[-1]) - t)
            time.sleep(0.1)
    finally:
        browser.close()
        serve.terminate()
        watch.terminate()
        serve.wait()
        watch.wait()
        shutil.rmtree(folder)

    make_ms = statistics.median(plain) * 1000
    median = statistics.median(times) * 1000
    print("one plain make (median of 5):   %.1f ms" % make_ms)
    print("save -> repaint, over %d edits: median %.1f ms, p95 %.1f ms (%.1fx one plain make)"
          % (edits, median, percentile(times, 95) * 1000, median / make_ms))
    print("  of which save -> reload event: median %.1f ms; the browser's reload: the rest"
          % (statistics.median(heard) * 1000))
    print("the browser's own reload of the page: median %.1f ms" % (statistics.median(reloaded) * 1000))


if __name__ == "__main__":
    main()
