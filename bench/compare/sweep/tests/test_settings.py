"""Durable settings items: the WRENMILL_SETTINGS text of each, and what a
real sweep shows and records of the settings in force."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import BIN, SWEEP, needs_binary, read, read_json
from wrenmill_sweep import settings
from wrenmill_sweep.errors import SweepError
from wrenmill_sweep.results import command_text


class Settings(unittest.TestCase):
    def test_items(self):
        cases = [("WAL/FULL", "_journal_mode=WAL&_synchronous=FULL"),
                 ("delete/normal", "_journal_mode=DELETE&_synchronous=NORMAL"),
                 ("_journal_mode=WAL&_locking_mode=EXCLUSIVE", "_journal_mode=WAL&_locking_mode=EXCLUSIVE")]
        for item, text in cases:
            self.assertEqual(settings.settings_text(item), text)
        for bad in ("WAL", "WAL/FAST", "LOG/FULL", "WAL/FULL/X"):
            with self.assertRaisesRegex(SweepError, "neither JOURNAL/SYNC"):
                settings.settings_text(bad)


@needs_binary
class InForce(unittest.TestCase):
    """A settings text without a journal mode runs in the engine's default
    DELETE mode, as documented: the sweep says so before the runs, shows it
    in every label and records it in every run, and each recorded command,
    run again by a shell, runs with the same settings."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.out = os.path.join(cls.tmp, "out")
        env = dict(os.environ, WRENMILL_SETTINGS="_journal_mode=OFF")  # not passed on
        cls.res = subprocess.run(
            [sys.executable, SWEEP, "--binary", BIN, "--flavours", "ram,durable", "--n", "20",
             "--repeat", "1", "--warmup", "0", "--cpu", "none",
             "--settings", "_synchronous=NORMAL,WAL/NORMAL", "--dir", cls.tmp, "--out", cls.out],
            capture_output=True, text=True, env=env)
        cls.doc = read_json(os.path.join(cls.out, "results.json")) if cls.res.returncode == 0 \
            else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.res.returncode, 0, self.res.stderr)

    def test_said_before_the_runs_shown_and_recorded(self):
        err = self.res.stderr.splitlines()
        self.assertIn("wrenmill-sweep: note: --settings item '_synchronous=NORMAL' gives no "
                      "_journal_mode: its runs use journal mode DELETE, synchronous NORMAL (a "
                      "settings text replaces the built-in WAL/FULL whole)", err)
        self.assertEqual(sum("gives no" in line for line in err), 1)  # WAL/NORMAL names both
        self.assertIn("wrenmill-sweep: warning: WRENMILL_SETTINGS is set, and the sweep's runs do "
                      "not get it", self.res.stderr)
        want = {"_synchronous=NORMAL": {"journal_mode": "DELETE", "synchronous": "NORMAL"},
                "WAL/NORMAL": {"journal_mode": "WAL", "synchronous": "NORMAL"},
                None: {"journal_mode": "MEMORY", "synchronous": "NORMAL"}}
        self.assertEqual(len(self.doc["runs"]), 3)
        for r in self.doc["runs"]:
            self.assertEqual(r["in_force"], want[r["settings"]], r["settings"])
        self.assertEqual(self.doc["context"]["in_force"][self.doc["runs"][0]["binary"]],
                         {k: v for k, v in want.items() if k})
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn("| SQLite %s, durable _synchronous=NORMAL (in force: DELETE/NORMAL) | 20 | "
                      "seed |" % self.doc["context"]["sqlite"], md)
        self.assertIn(", durable WAL/NORMAL | 20 | seed |", md)
        self.assertNotIn("WAL/NORMAL (in force", md)

    def test_each_recorded_command_reproduces_its_run(self):
        texts = {"_synchronous=NORMAL": "_synchronous=NORMAL",
                 "WAL/NORMAL": "_journal_mode=WAL&_synchronous=NORMAL", None: None}
        for r in self.doc["runs"]:
            with self.subTest(r["settings"]):
                text = texts[r["settings"]]
                self.assertEqual(r["command"][0], "WRENMILL_SETTINGS=" + text if text else r["binary"])
                self.assertFalse([w for w in r["command"][1:] if w.startswith("WRENMILL_")])
                if r["flavour"] == "durable":  # its store again, fresh
                    r["command"][-1] = tempfile.mkdtemp(dir=self.tmp)
                shell = subprocess.run(["sh", "-c", command_text(r["command"])],
                                       capture_output=True, text=True,
                                       env=dict(os.environ, WRENMILL_SETTINGS="_journal_mode=OFF"))
                self.assertEqual(shell.returncode, 0, shell.stderr)
                got = json.loads(shell.stdout)["settings"]
                self.assertEqual({k: got[k] for k in r["in_force"]}, r["in_force"])


if __name__ == "__main__":
    unittest.main()
