#!/usr/bin/env python3
"""The control interface's latency on the demo site: a value written with PUT /api/objects/temp until the
next page shows it, and until the event stream brings its change, each a median over WRITES (default 1,000),
against a plain page request (the floor) measured in the same run.
Usage: control_latency.py BIN_DIR [WRITES]"""

import http.client
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "demo")


def start(bin_dir, folder):
    shutil.copytree(SOURCE, folder, dirs_exist_ok=True)
    subprocess.run([os.path.join(bin_dir, "tamarquill"), "make", "demo.kvd", "--quiet", "--symbols",
                    "demo.symbols.json"], cwd=folder, check=True)
    args = [os.path.join(bin_dir, "brindlecorpc"), "serve", "demo.kvb", "--http-port", "0", "--control-port", "0"]
    for service in ("download", "name", "ram", "datagram"):
        args += ["--" + service + "-port", "0"]
    server = subprocess.Popen(args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=dict(os.environ, XDG_CONFIG_HOME=folder))
    control = None
    for line in server.stderr:
        found = re.search(r"control interface on http://127\.0\.0\.1:(\d+)/", line)
        if found:
            control = int(found.group(1))
            break
    http = int(re.search(r":(\d+)/", server.stdout.readline()).group(1))
    return server, http, control


def page(port):
    connection = http.client.HTTPConnection("127.0.0.1", port)
    connection.request("GET", "/")
    body = connection.getresponse().read()
    connection.close()
    return body


def put(connection, value):
    connection.request("PUT", "/api/objects/temp", json.dumps({"value": value}),
                       {"Content-Type": "application/json"})
    answer = connection.getresponse()
    answer.read()
    assert answer.status == 200


def median_ms(samples):
    return statistics.median(samples) * 1000


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    writes = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    folder = tempfile.mkdtemp(prefix="control-latency-")
    server, http_port, control_port = start(bin_dir, folder)
    try:
        floor = []
        for _ in range(writes):
            t = time.perf_counter()
            page(http_port)
            floor.append(time.perf_counter() - t)

        control = http.client.HTTPConnection("127.0.0.1", control_port)
        to_page = []
        for i in range(writes):
            value = 100 + i % 100
            t = time.perf_counter()
            put(control, value)
            shown = page(http_port)
            to_page.append(time.perf_counter() - t)
            assert b"<td>%d &deg;C" % value in shown, "the page does not show %d" % value

        stream = http.client.HTTPConnection("127.0.0.1", control_port)
        stream.request("GET", "/api/events?kinds=objects")
        events = stream.getresponse()
        events.fp.readline()  # ": open"
        to_event = []
        for i in range(writes):
            value = 100 + (i + 1) % 100
            t = time.perf_counter()
            put(control, value)
            while True:
                line = events.fp.readline()
                if line.startswith(b"data: ") and json.loads(line[6:])["new"] == value:
                    break
            to_event.append(time.perf_counter() - t)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(folder)

    base = median_ms(floor)
    print("plain page request (floor):        median %.3f ms" % base)
    print("write -> next page showing it:     median %.3f ms (%.1fx the floor), over %d writes"
          % (median_ms(to_page), median_ms(to_page) / base, writes))
    print("write -> its event on the stream:  median %.3f ms (%.1fx the floor), over %d writes"
          % (median_ms(to_event), median_ms(to_event) / base, writes))


if __name__ == "__main__":
    main()
