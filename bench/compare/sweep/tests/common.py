"""Shared by the sweep's tests: fixtures and chart checks."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
SWEEP = os.path.join(os.path.dirname(HERE), "wrenmill-sweep")
sys.path.insert(0, os.path.dirname(HERE))

# The workloads a run of the binary runs, in order, as its --check names them.
WORKLOADS = ("seed", "read", "query", "write")
# Charts need gnuplot; CI installs it, a bare machine may not have it.
needs_gnuplot = unittest.skipUnless(shutil.which("gnuplot"), "charts need gnuplot")
# The real binary, named by the build.
BIN = os.environ.get("WRENMILL_BIN")
needs_binary = unittest.skipUnless(BIN, "WRENMILL_BIN names the binary to sweep")


def fixture(name):
    with open(os.path.join(FIXTURES, name)) as f:
        return f.read()


def load(name):
    return json.loads(fixture(name))


def assert_svg(test, path):
    root = ET.parse(path).getroot()
    test.assertTrue(root.tag.endswith("svg"), root.tag)
    # Something was drawn: paths or polylines, not an empty frame.
    test.assertTrue(any(e.tag.endswith(("path", "polyline")) for e in root.iter()), path)


def assert_png(test, path):
    with open(path, "rb") as f:
        head = f.read(24)
    test.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
    test.assertEqual(head[12:16], b"IHDR")
    width, height = struct.unpack(">II", head[16:24])
    test.assertGreater(width, 0)
    test.assertGreater(height, 0)


def read(path):
    with open(path) as f:
        return f.read()


def read_json(path):
    return json.loads(read(path))


# ---- what a binary's --check says of a run, as the fakes answer it

def single_check(n, workload=None):
    """The --check document of a run of the four workloads at N: seed N,
    read N/2, query N/10, write N/2."""
    return {"flavour": "ram", "n": n, "dir": None, "settings": {}, "workload": workload or {},
            "load": None, "workloads": [{"name": name, "operations": n // d} for name, d in
                                        (("seed", 1), ("read", 2), ("query", 10), ("write", 2))]}


def concurrent_check(setting, n):
    """The --check document of a concurrent run of the setting (R, W, K,
    processes[, load]) at N: each value of its load as a number, where it
    is one, its mix named as wrenmill names it."""
    r, w, k, p = setting[:4]
    pairs = dict(setting[4]) if len(setting) > 4 else {}
    load = {"readers": r, "writers": w, "clients": int(pairs.get("clients", 0)), "batch": k,
            "processes": p}
    for name, text in pairs.items():
        if name in ("reader_rate", "writer_rate", "client_rate", "long_reader", "interval"):
            load[name] = float(text)
        elif name == "scan_length":
            load[name] = int(text)
        elif name == "mix" and "=" in text:
            shares = dict(x.partition("=")[::2] for x in text.split(","))
            load[name] = ",".join("%s=%d" % (t, int(shares[t])) for t in
                                  ("read", "update", "insert", "scan", "rmw")
                                  if int(shares.get(t, "0")))
        elif name != "clients":
            load[name] = text
    roles = [name for name, count in (("reader", r), ("writer", w),
                                      ("client", load["clients"])) if count]
    return {"flavour": "ram", "n": n, "dir": None, "settings": {}, "workload": {},
            "load": load, "workloads": [{"name": "seed", "operations": n}] + [
                {"name": role, "operations": None} for role in roles]}


def answers_check(binary):
    """Whether a binary answers --check (a build from before it does not)."""
    if not binary:
        return False
    try:
        p = subprocess.run([binary, "--check", "ram", "1"], capture_output=True, text=True,
                           timeout=30)
        return p.returncode == 0 and isinstance(json.loads(p.stdout), dict)
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return False


# Tests of what the real binary judges for the sweep: they need its --check.
needs_check = unittest.skipUnless(answers_check(BIN), "WRENMILL_BIN names a binary with --check")

REFUSED = re.compile(r"wrenmill-sweep: (\S+) refuses (.*): (wrenmill: .*)")


def assert_refused_by_binary(test, res, binary):
    """The sweep's one line, status 2, for a run the binary refused: it
    names the binary and the run, and says what the binary's own run of
    it says, word for word."""
    test.assertEqual(res.returncode, 2, res.stderr)
    lines = res.stderr.splitlines()
    test.assertEqual(len(lines), 1, lines)
    m = REFUSED.fullmatch(lines[0])
    test.assertIsNotNone(m, lines[0])
    test.assertEqual(os.path.abspath(m.group(1)), os.path.abspath(binary))
    words = m.group(2).split(" ")
    env = dict(os.environ)
    while words and "=" in words[0] and words[0].startswith("WRENMILL_"):
        k, _, v = words.pop(0).partition("=")
        env[k] = v
    store = tempfile.mkdtemp()
    try:
        run = subprocess.run([m.group(1)] + words + ([store] if "durable" in words else []),
                             capture_output=True, text=True, env=env, timeout=60)
    finally:
        shutil.rmtree(store, ignore_errors=True)
    test.assertNotEqual(run.returncode, 0, words)
    test.assertEqual(run.stderr.splitlines()[0], m.group(3))
    return m.group(3)


def parse_concurrent(text, setting, n):
    """A concurrent run's record from its document, read against the
    --check the fakes give of its setting at N."""
    from wrenmill_sweep.kinds.concurrent.record import parse_json
    return parse_json(text, setting, concurrent_check(setting, n))


def assert_judged_by_binary(test, cases, base):
    """Each case ([args], a word its line names) refused by the binary as
    its own run is (assert_refused_by_binary), before anything is made:
    no OUTDIR left behind."""
    for args, word in cases:
        with test.subTest(args):
            tmp = tempfile.mkdtemp()
            test.addCleanup(shutil.rmtree, tmp)
            out = os.path.join(tmp, "out")
            res = subprocess.run([sys.executable, SWEEP, "--binary", BIN, "--out", out, "--dir",
                                  tmp, "--cpu", "none"] + base + args, capture_output=True,
                                 text=True)
            line = assert_refused_by_binary(test, res, BIN)
            test.assertIn(word, line)
            test.assertFalse(os.path.exists(out))
