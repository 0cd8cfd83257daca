"""Shared by the sweep's tests: fixtures and chart checks."""

import json
import os
import shutil
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
SWEEP = os.path.join(os.path.dirname(HERE), "wrenmill-sweep")
sys.path.insert(0, os.path.dirname(HERE))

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
