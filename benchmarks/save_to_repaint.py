#!/usr/bin/env python3
"""Save-to-repaint in headless Chromium: `tamarquill make --watch` and
`brindlecorpc serve --reload-on-change --live-reload` run, a page is open in the browser, and each of EDITS
(default 20) saves of a page is timed until the browser has loaded the page again and it shows the edit; then
as many saves of the style sheet the page links, each timed until the page shows the new rule, swapped in
place without a reload. For each it prints the median and the 95th percentile, and where the time went:
until the image was written, until the reload reached the live-reload stream, and the make itself (from the
watch's own lines). Beside it stand the floors measured in the same run: one make (what no watch can save;
with --http-files one cold, without the gzip cache, and one from it) and the browser's own reload of the
page (Page.reload). Chromium is driven through its DevTools protocol on a pipe, with the standard library.

Usage: save_to_repaint.py BIN_DIR [EDITS] [CHROMIUM] [--http-files] [--site demo|greenhouse] [--page PATH]
  --http-files  make with --http-files (the greenhouse example unless --site says otherwise)
  --site        the example to work on: demo (the default without --http-files) or greenhouse, or the folder
                of a project of your own (a .kvd file and its site)
  --page        the page edited and opened, relative to the site folder (default index.htm)"""

import json
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
MARK = '<p id="mark">edit %d</p>'


class Browser:
    """Headless Chromium with one page, spoken to over --remote-debugging-pipe (fds 3 and 4)."""

    def __init__(self, chromium, profile):
        to_browser, self.commands = os.pipe()
        self.answers, from_browser = os.pipe()

        def pipes():
            os.setsid()  # a group of its own, so that close() ends its helpers too
            os.dup2(to_browser, 3)
            os.dup2(from_browser, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--user-data-dir=" + profile, "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "about:blank"],
            preexec_fn=pipes, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.results = {}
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

    def result(self, id):
        while id not in self.results:
            message = self.receive()
            if "id" in message:
                self.results[message["id"]] = message
            else:
                self.events.append(message)
        message = self.results.pop(id)
        if "error" in message:
            raise RuntimeError(str(message["error"]))
        return message["result"]

    def call(self, method, session=False, **params):
        return self.result(self.send(method, session, params))

    def wait_for_load(self):
        while True:
            if self.events:
                message = self.events.pop(0)
            else:
                message = self.receive()
                if "id" in message:
                    self.results[message["id"]] = message
                    continue
            if message.get("method") == "Page.loadEventFired":
                return

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", session=True, expression=expression)["result"].get("value")

    def evaluate_later(self, expression):
        """Starts evaluating a promise; result(id) waits for it."""
        return self.send("Runtime.evaluate", True, {"expression": expression, "awaitPromise": True,
                                                    "returnByValue": True})

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


def percentile(samples, p):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, math.ceil(p / 100 * len(ordered)) - 1)]


def option(name, default=None):
    if name in sys.argv:
        at = sys.argv.index(name)
        value = sys.argv[at + 1]
        del sys.argv[at:at + 2]
        return value
    return default


def flag(name):
    if name in sys.argv:
        sys.argv.remove(name)
        return True
    return False


class ImageWatch:
    """Notes when the image file is replaced (the watch renames a new one into place)."""

    def __init__(self, path):
        self.path = path
        self.times = []
        self.running = True
        threading.Thread(target=self.run, daemon=True).start()

    def identity(self):
        try:
            s = os.stat(self.path)
            return (s.st_ino, s.st_mtime_ns, s.st_size)
        except OSError:
            return None

    def run(self):
        last = self.identity()
        while self.running:
            now = self.identity()
            if now != last:
                self.times.append(time.perf_counter())
                last = now
            time.sleep(0.0005)

    def first_after(self, t, fallback):
        return min((w for w in self.times if w > t), default=fallback) - t


def median_ms(samples):
    return statistics.median(samples) * 1000


def summary(name, times, image, heard, makes):
    print("%s, over %d edits: median %.1f ms, p95 %.1f ms" % (name, len(times), median_ms(times),
                                                               percentile(times, 95) * 1000))
    print("  of which save -> image written: median %.1f ms (the make itself: median %.1f ms); "
          "-> reload on the stream: median %.1f ms; the browser: the rest"
          % (median_ms(image), statistics.median(makes) if makes else float("nan"), median_ms(heard)))


def main():
    http_files = flag("--http-files")
    site = option("--site", "greenhouse" if http_files else "demo")
    page_path = option("--page", "index.htm")
    bin_dir = os.path.abspath(sys.argv[1])
    edits = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    chromium = sys.argv[3] if len(sys.argv) > 3 else "chromium"
    folder = tempfile.mkdtemp(prefix="save-to-repaint-")
    shutil.copytree(site if os.path.isdir(site) else os.path.join(EXAMPLES, site), folder, dirs_exist_ok=True)
    definitions = next(f for f in os.listdir(folder) if f.endswith(".kvd"))
    image = definitions[:-4] + ".kvb"
    page_file = os.path.join(folder, "site", page_path)
    with open(page_file, "rb") as f:
        original = f.read()
    body = re.search(rb"<body[^>]*>", original)
    marked = lambda n: original[:body.end()] + (MARK % n).encode() + original[body.end():]
    with open(page_file, "wb") as f:
        f.write(marked(0))
    # The style sheet the page links from its own folder, if any: its edits are swapped in place.
    sheet = re.search(rb'<link[^>]*rel="?stylesheet"?[^>]*href="([^"]+)"', original)
    sheet_file = os.path.join(os.path.dirname(page_file), sheet.group(1).decode()) if sheet else None
    if sheet_file:
        with open(sheet_file, "rb") as f:
            sheet_original = f.read()
    styled = lambda n: sheet_original + b"\n#mark { letter-spacing: %dpx; }\n" % n

    tamarquill = os.path.join(bin_dir, "tamarquill")
    make = [tamarquill, "make", definitions, "--quiet"] + (["--http-files"] if http_files else [])
    env = dict(os.environ, XDG_CONFIG_HOME=folder, XDG_CACHE_HOME=os.path.join(folder, "cache"))
    cold, warm = [], []
    try:
        for n in range(5):
            if http_files:
                fresh = dict(env, XDG_CACHE_HOME=os.path.join(folder, "cold-%d" % n))
                t = time.perf_counter()
                subprocess.run(make, cwd=folder, check=True, env=fresh)
                cold.append(time.perf_counter() - t)
            t = time.perf_counter()
            subprocess.run(make, cwd=folder, check=True, env=env)
            warm.append(time.perf_counter() - t)
    except subprocess.CalledProcessError:
        shutil.rmtree(folder, ignore_errors=True)
        raise

    # Whatever fails on the way, the programs started here end with the run.
    watch = serve = browser = written = None
    try:
        watch = subprocess.Popen([tamarquill, "make", "--watch", definitions, "--quiet"] +
                                 (["--http-files"] if http_files else []),
                                 cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        watch_lines = []
        threading.Thread(target=lambda: watch_lines.extend(iter(watch.stdout.readline, "")), daemon=True).start()
        args = [os.path.join(bin_dir, "brindlecorpc"), "serve", image, "--http-port", "0", "--reload-on-change",
                "--live-reload"]
        for service in ("download", "name", "ram", "datagram"):
            args += ["--" + service + "-port", "0"]
        serve = subprocess.Popen(args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 env=env)
        control = None
        while control is None:
            found = re.search(r"control interface on (\S+)/api/", serve.stderr.readline())
            control = found.group(1) if found else None
        address = serve.stdout.readline().strip()
        threading.Thread(target=lambda: [None for _ in serve.stderr], daemon=True).start()
        reloads = []  # (time, data) of each message on the stream the pages listen on

        def listen():
            with urllib.request.urlopen(control + "/live-reload") as stream:
                for line in stream:
                    if line.startswith(b"data: "):
                        reloads.append((time.perf_counter(), line[6:].strip().decode()))
        threading.Thread(target=listen, daemon=True).start()
        written = ImageWatch(os.path.join(folder, image))
        browser = Browser(chromium, os.path.join(folder, "profile"))

        def makes_since(count):
            return [float(m.group(1)) for m in
                    (re.search(r"make took ([\d.]+) ms", line) for line in watch_lines[count:]) if m]

        page_times, page_image, page_heard, page_makes, page_navigated = [], [], [], [], []
        sheet_times, sheet_image, sheet_heard, sheet_makes = [], [], [], []
        reloaded = []
        browser.call("Page.navigate", session=True, url=address + page_path)
        browser.wait_for_load()
        assert browser.evaluate("document.getElementById('mark').textContent") == "edit 0"
        time.sleep(0.5)  # the watch has settled after its first make
        for _ in range(edits):
            t = time.perf_counter()
            browser.call("Page.reload", session=True)
            browser.wait_for_load()
            reloaded.append(time.perf_counter() - t)
        for n in range(1, edits + 1):
            lines = len(watch_lines)
            t = time.perf_counter()
            saved_at = time.time()
            with open(page_file, "wb") as f:
                f.write(marked(n))
            while True:
                browser.wait_for_load()
                if browser.evaluate("document.getElementById('mark').textContent") == "edit %d" % n:
                    break
            page_times.append(time.perf_counter() - t)
            page_navigated.append(browser.evaluate("performance.timeOrigin") / 1000 - saved_at)
            page_image.append(written.first_after(t, t + page_times[-1]))
            page_heard.append(min((r for r, _ in reloads if r > t), default=t + page_times[-1]) - t)
            time.sleep(0.1)
            page_makes += makes_since(lines)
        if sheet_file:
            browser.evaluate("window.kept = 'the same page'")
            for n in range(1, edits + 1):
                # The page waits for the new rule: a swap in place keeps it, a reload would lose it.
                waiting = browser.evaluate_later(
                    "new Promise(function (done) { var m = document.getElementById('mark');"
                    "(function look() { if (getComputedStyle(m).letterSpacing === '%dpx') done(window.kept);"
                    " else setTimeout(look, 1); })(); })" % n)
                lines = len(watch_lines)
                t = time.perf_counter()
                with open(sheet_file, "wb") as f:
                    f.write(styled(n))
                kept = browser.result(waiting)["result"].get("value")
                sheet_times.append(time.perf_counter() - t)
                assert kept == "the same page", "the page was reloaded, not restyled in place"
                sheet_image.append(written.first_after(t, t + sheet_times[-1]))
                sheet_heard.append(min((r for r, d in reloads if r > t and d == "stylesheet changed"),
                                       default=t + sheet_times[-1]) - t)
                time.sleep(0.1)
                sheet_makes += makes_since(lines)
    finally:
        if written:
            written.running = False
        if browser:
            browser.close()
        for process in (serve, watch):
            if process:
                process.terminate()
                process.wait()
        shutil.rmtree(folder, ignore_errors=True)

    kind = " --http-files" if http_files else ""
    print("%s, %s edited%s" % (os.path.basename(site.rstrip("/")), page_path, kind))
    if http_files:
        print("cold make%s, no gzip cache (median of 5):  %.1f ms" % (kind, median_ms(cold)))
    print("one make%s%s (median of 5):  %.1f ms" % (kind, ", from the gzip cache" if http_files else "",
                                                    median_ms(warm)))
    summary("save -> repaint of the page", page_times, page_image, page_heard, page_makes)
    print("  the reloaded page's navigation began: median %.1f ms after the save" % median_ms(page_navigated))
    print("  (%.1fx one make)" % (median_ms(page_times) / median_ms(warm)))
    if sheet_times:
        summary("save -> style sheet swapped in place", sheet_times, sheet_image, sheet_heard, sheet_makes)
    print("the browser's own reload of the page: median %.1f ms" % median_ms(reloaded))


if __name__ == "__main__":
    main()
