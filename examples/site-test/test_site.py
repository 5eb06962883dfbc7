#!/usr/bin/env python3
"""Tests the thermostat site on the emulated device: makes the image with its symbol file, serves it with a
control port, sets objects by name, and checks what the page, the form handler and the event stream show.
Python standard library only. Usage: test_site.py [--bin DIR] (DIR holds tamarquill and brindlecorpc;
by default they are looked up on PATH)."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = ""


def program(name):
    return os.path.join(BIN, name) if BIN else name


class Device:
    """`brindlecorpc serve` on free ports of its own, with the image made from this folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="site-test-")
        shutil.copytree(os.path.join(HERE, "site"), os.path.join(self.dir, "site"))
        shutil.copy(os.path.join(HERE, "site.kvd"), self.dir)
        subprocess.run([program("tamarquill"), "make", "site.kvd", "--quiet", "--symbols",
                        "thermostat.symbols.json"], cwd=self.dir, check=True)
        ports = ["--http-port", "0", "--control-port", "0"]
        for service in ("download", "name", "ram", "datagram"):
            ports += ["--" + service + "-port", "0"]
        self.process = subprocess.Popen(
            [program("brindlecorpc"), "serve", "thermostat.kvb"] + ports, cwd=self.dir,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, XDG_CONFIG_HOME=self.dir))
        # The control interface says where it listens on stderr before the device's address goes to stdout.
        for line in self.process.stderr:
            found = re.search(r"control interface on (http://\S+)/api/", line)
            if found:
                self.api = found.group(1) + "/api"
                break
            sys.stderr.write(line)
        else:
            raise RuntimeError("serve did not open its control interface")
        self.site = self.process.stdout.readline().strip().rstrip("/")
        threading.Thread(target=lambda: [sys.stderr.write(l) for l in self.process.stderr], daemon=True).start()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.dir)

    def call(self, method, path, body=None):
        """The status and the JSON of a control request."""
        data = None if body is None else json.dumps(body).encode()
        # The interface takes writes only as JSON, said so.
        headers = {"Content-Type": "application/json"} if method != "GET" else {}
        request = urllib.request.Request(self.api + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, json.load(answer)
        except urllib.error.HTTPError as refused:
            return refused.code, json.load(refused)

    def set(self, name, value):
        status, answer = self.call("PUT", "/objects/" + name, {"value": value})
        if status != 200:
            raise AssertionError("%s = %r refused: %s" % (name, value, answer))

    def page(self, path="/"):
        with urllib.request.urlopen(self.site + path, timeout=10) as answer:
            return answer.read().decode("cp1252")

    def events(self, kinds):
        """An open event stream; next(stream) is the next event."""
        stream = urllib.request.urlopen(self.api + "/events?kinds=" + kinds, timeout=10)
        stream.readline()  # ": open": subscribed from here on

        def events():
            for line in stream:
                if line.startswith(b"data: "):
                    yield json.loads(line[6:])
        return events()


class ThermostatSite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = Device()

    @classmethod
    def tearDownClass(cls):
        cls.device.close()

    def setUp(self):
        self.device.call("POST", "/reset")

    def test_objects_are_named_with_their_initial_values(self):
        status, objects = self.device.call("GET", "/objects")
        self.assertEqual(status, 200)
        values = {o["name"]: o["value"] for o in objects}
        self.assertEqual(values, {"heater": 0, "temp": 20, "setpoint": 21, "label": "Hall      "})

    def test_the_page_shows_what_was_set(self):
        self.device.set("temp", 35)
        self.device.set("heater", True)
        self.device.set("label", "Kitchen")
        page = self.device.page()
        self.assertIn("<title>Kitchen</title>", page)
        self.assertIn("Temperature 35 &deg;C, setpoint 21 &deg;C", page)
        self.assertIn("Heater 1", page)

    def test_the_form_handler_saves_and_says_so(self):
        events = self.device.events("objects")
        self.assertIn("Saved: setpoint 25 &deg;C.", self.device.page("/set.kvi?setpoint=25"))
        self.assertEqual(next(events),
                         {"type": "object", "name": "setpoint", "address": 0x21, "old": 21, "new": 25,
                          "source": "form"})
        self.assertIn("setpoint 25 &deg;C", self.device.page())

    def test_a_bad_value_is_refused_and_changes_nothing(self):
        for name, value, reason in (("temp", 300, "out-of-range"), ("temp", "hot", "wrong-type"),
                                    ("label", "far too long a label", "too-long"),
                                    ("nosuch", 1, "unknown-object")):
            status, answer = self.device.call("PUT", "/objects/" + name, {"value": value})
            self.assertIn(status, (400, 404))
            self.assertEqual(answer["reason"], reason)
        self.assertIn("Temperature 20 &deg;C", self.device.page())


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="", help="the folder that holds tamarquill and brindlecorpc")
    options, rest = parser.parse_known_args()
    BIN = os.path.abspath(options.bin) if options.bin else ""
    unittest.main(argv=[sys.argv[0]] + rest)
