#!/usr/bin/env python3
"""A behaviour snapshot of wrenmill and wrenmill-sweep, for a change of
structure: run it on the tree before the change and after, and diff the two
files. Every command's standard output, standard error and exit status are
written with the figures folded away (each run of digits becomes '#'), the
temporary paths named by placeholders, and for each sweep the files it wrote,
the shape of its results.json (keys and value types) and its summary.

    snapshot.py BUILD_DIR > before.txt    # on the old tree
    snapshot.py BUILD_DIR > after.txt     # on the new tree
    diff before.txt after.txt

Verdict words ("yes", "no", "cannot tell"), the disturbed runs (a summary's
"Disturbed runs" section, a rerun's progress line, a run's "replaced" mark and
reasons) and the starved roles of a concurrent summary depend on the
machine's noise, so they are folded too; what remains must be identical.
Each chart is shown by its words (titles, axis labels, legend entries), its
figures left out."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SWEEP = os.path.normpath(os.path.join(HERE, "..", "sweep", "wrenmill-sweep"))


def fold(text, scratch, build=None):
    text = text.replace(scratch, "SCRATCH").replace(sys.executable, "PYTHON")
    if build:
        text = text.replace(build, "BUILD")
    text = re.sub(r"/tmp/[A-Za-z0-9_.-]+", "TMP", text)
    text = re.sub(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", "DATE", text)
    text = re.sub(r"\b(yes|no|cannot tell)\b", "VERDICT", text)
    text = re.sub(r"\b[0-9a-f]{40,}\b", "HASH", text)
    text = re.sub(r"[-+]?\d+(\.\d+)?(e[-+]?\d+)?", "#", text)
    return re.sub(r"#(,#)+", "#", text)


def progress_once(text):
    """The sweep's progress lines ("run 3/8: ...") each once, sorted: how many
    blocks a sweep with --precision runs depends on the machine's noise, and
    a rerun's line is there only when a run was disturbed."""
    lines = text.splitlines(keepends=True)
    runs = sorted(set(line for line in lines if line.startswith("run ") and " rerun: " not in line))
    return "".join([line for line in lines if not line.startswith("run ")] + runs)


def without_noise(lines):
    """A summary's lines without its "Disturbed runs" and "Starved roles"
    sections, and a concurrent summary's cells without what says a role
    starved: a reader beside a writer on one in-memory store starves or not
    as the machine schedules them."""
    out, skipping = [], False
    for line in lines:
        if line.startswith("## "):
            skipping = line.startswith(("## Disturbed runs", "## Starved roles"))
            if skipping and out and not out[-1].strip():
                out.pop()  # the blank line before the section
        if not skipping:
            line = re.sub(r", starved in \d+ of \d+", "", line)
            out.append(line.replace("| - |", "| # |").replace("| - |", "| # |"))
    return out


def run_shape(run):
    """shape() of a run's record, without what only a disturbed run has, and
    without what only a concurrent run with a starved role has (its note, a
    role's null percentiles)."""
    run = dict(run)
    run.pop("replaced", None)
    run["notes"] = []
    if isinstance(run.get("disturbance"), dict):
        run["disturbance"] = dict(run["disturbance"], reasons=[])
    if isinstance(run.get("concurrent"), dict):
        run["concurrent"] = dict(run["concurrent"], roles=[
            dict(role, percentiles_ns={}) for role in run["concurrent"]["roles"]])
    return shape(run)


def chart_words(path):
    """The texts of an SVG chart that hold words, folded, each once in order."""
    root = ET.parse(path).getroot()
    texts = []
    for e in root.iter():
        if e.tag.endswith("text"):
            t = "".join(e.itertext()).strip()
            if len(re.findall(r"[A-Za-z]", t)) >= 3 and t not in texts:
                texts.append(t)
    return texts


def shape(value):
    """The keys and value types of a JSON value, lists folded to their first item."""
    if isinstance(value, dict):
        return {k: shape(v) for k, v in value.items()}
    if isinstance(value, list):
        return [shape(value[0])] if value else []
    return type(value).__name__


class Snapshot:
    def __init__(self, build):
        self.build = build
        self.bin = os.path.join(build, "wrenmill")
        self.scratch = tempfile.mkdtemp(prefix="wm-snapshot-")
        self.count = 0

    def fresh(self):
        self.count += 1
        d = os.path.join(self.scratch, "d%03d" % self.count)
        os.mkdir(d)
        return d

    def run(self, title, argv, env=None, stdin=None, keep_stdout=True):
        e = dict(os.environ)
        for k in ("WRENMILL_SETTINGS", "WRENMILL_SAMPLES"):
            e.pop(k, None)
        e.update(env or {})
        p = subprocess.run(argv, env=e, cwd=self.scratch, capture_output=True, text=True,
                           errors="replace", timeout=900, stdin=subprocess.DEVNULL)
        print("== %s" % title)
        print("$ %s" % self.fold(" ".join(argv)))
        print("status %d" % p.returncode)
        if keep_stdout:
            print("-- stdout\n" + self.fold(p.stdout), end="")
        # A worker starves or not as the machine schedules it.
        err = "".join(line for line in self.fold(p.stderr).splitlines(keepends=True)
                      if "completed VERDICT operation in the" not in line)
        print("-- stderr\n" + progress_once(err), end="")
        return p

    def fold(self, text):
        return fold(text, self.scratch, self.build)

    def wrenmill(self, title, args, env=None):
        return self.run(title, [self.bin] + args, env)

    def sweep(self, title, args, outdir=None):
        p = self.run(title, [sys.executable, SWEEP] + args)
        if outdir and os.path.isdir(outdir):
            names = sorted(os.path.relpath(os.path.join(r, f), outdir)
                           for r, _, fs in os.walk(outdir) for f in fs)
            print("-- files\n" + "\n".join(names))
            results = os.path.join(outdir, "results.json")
            if os.path.exists(results):
                with open(results) as f:
                    doc = json.load(f)
                runs = doc.pop("runs", [])
                print("-- results.json shape\n" +
                      self.fold(json.dumps(shape(doc), sort_keys=True, indent=1)))
                print("-- runs' first shape\n" + self.fold(
                    json.dumps(run_shape(runs[0]) if runs else None, sort_keys=True, indent=1)))
            for name in ("summary.md", "compare.md"):
                path = os.path.join(outdir, name)
                if os.path.exists(path):
                    with open(path) as f:
                        lines = [self.fold(line) for line in without_noise(f)
                                 if "disturbed" not in line]
                    print("-- %s\n" % name + "".join(lines), end="")
            for name in names:
                if name.endswith(".svg"):
                    words = chart_words(os.path.join(outdir, name))
                    print("-- %s words\n" % name + "".join(self.fold(w) + "\n" for w in words),
                          end="")
        return p

    def wrenmill_cases(self):
        w = self.wrenmill
        w("no arguments", [])
        w("flavour only", ["ram"])
        w("help", ["--help"])
        w("version", ["--version"])
        w("engine", ["--engine"])
        for n in ("0", "1", "5", "20", "100", "1000"):
            w("ram %s" % n, ["ram", n])
        for n in ("12abc", "abc", " 7", "0x10", "99999999999999999999", "-5"):
            w("count %r" % n, ["ram", n])
        w("other flavour", ["DURABLE", "10"])
        w("json ram", ["--json", "ram", "1000"])
        w("json ram 0", ["--json", "ram", "0"])
        d = self.fresh()
        w("durable", ["durable", "1000", d])
        w("durable again", ["durable", "1000", d])
        w("durable missing dir", ["durable", "10", os.path.join(d, "missing")])
        w("durable ? dir", ["durable", "10", d + "/a?b"])
        w("durable json", ["--json", "durable", "1000", self.fresh()])
        for s in ("_journal_mode=DELETE&_synchronous=FULL", "_synchronous=BOGUS", "=WAL", "&",
                  "_journal=WAL", "_page_size=1000", "_mmap_size=1099511627776",
                  "_journal_mode=WAL&_synchronous=NORMAL&_locking_mode=EXCLUSIVE"):
            w("settings %s" % s, ["durable", "500", self.fresh()], {"WRENMILL_SETTINGS": s})
        samples = os.path.join(self.fresh(), "s.csv")
        w("samples ram", ["ram", "500"], {"WRENMILL_SAMPLES": samples})
        with open(samples) as f:
            rows = f.read().splitlines()
        print("-- samples file: %d rows, header %s" % (len(rows), rows[0] if rows else None))
        d = self.fresh()
        w("samples naming the store", ["durable", "10", d],
          {"WRENMILL_SAMPLES": os.path.join(d, "bench.db-wal")})
        conc = ["--seconds", "0.3", "--warmup", "0.1"]
        w("readers ram", ["--readers", "2"] + conc + ["ram", "1000"])
        w("writers ram", ["--writers", "2", "--batch", "5"] + conc + ["ram", "1000"])
        w("both durable",
          ["--readers", "2", "--writers", "1"] + conc + ["durable", "1000", self.fresh()])
        w("processes durable json", ["--processes", "--readers", "1", "--writers", "1", "--json"] +
          conc + ["durable", "1000", self.fresh()])
        for bad in (["--readers", "x"], ["--readers", "2000"], ["--writers", "-1"],
                    ["--seconds", "0"], ["--seconds", "abc"], ["--warmup", "-1"],
                    ["--batch", "0"], ["--batch", "5", "--readers", "1"], ["--processes"],
                    ["--bogus"], ["--readers"], ["--readers", "1", "--processes"]):
            w("bad %s" % " ".join(bad), bad + ["ram", "100"])
        w("exclusive concurrent", ["--readers", "1"] + conc + ["durable", "100", self.fresh()],
          {"WRENMILL_SETTINGS": "_journal_mode=WAL&_locking_mode=EXCLUSIVE"})

    def sweep_cases(self):
        s = self.sweep
        s("sweep help", ["--help"])
        s("noise help", ["noise", "--help"])
        s("compare help", ["compare", "--help"])
        common = ["--binary", self.bin, "--dir", self.fresh(), "--cpu", "none", "--seed", "1"]
        a = os.path.join(self.scratch, "sweep-a")
        s("timed sweep", common + ["--flavours", "ram,durable", "--n", "1000,2000", "--repeat", "2",
                                   "--out", a], a)
        b = os.path.join(self.scratch, "sweep-b")
        s("timed sweep with samples and settings",
          common + ["--flavours", "ram,durable", "--n", "1000", "--repeat", "2", "--samples",
                    "--settings", "WAL/FULL,WAL/NORMAL", "--out", b], b)
        s("refused earlier sweep", common + ["--n", "1000", "--repeat", "1", "--out", a])
        c = os.path.join(self.scratch, "compare")
        s("compare", ["compare", os.path.join(a, "results.json"), os.path.join(b, "results.json"),
                      "--out", c], c)
        i = os.path.join(self.scratch, "sweep-i")
        s("counted sweep", common + ["--flavours", "ram", "--n", "500", "--measure", "instructions",
                                     "--out", i], i)
        k = os.path.join(self.scratch, "sweep-k")
        s("concurrent sweep", common + ["--flavours", "ram,durable", "--n", "1000", "--repeat", "1",
                                        "--readers", "1,2", "--writers", "0,1", "--seconds", "0.3",
                                        "--run-warmup", "0.1", "--out", k], k)
        p = os.path.join(self.scratch, "sweep-p")
        s("precision sweep", common + ["--binary", self.bin + "-copy", "--flavours", "ram",
                                       "--n", "1000", "--precision", "0.2", "--budget", "20",
                                       "--out", p], p)
        s("forced sweep", common + ["--flavours", "ram", "--n", "1000", "--repeat", "1",
                                    "--force", "--out", a], a)
        j = os.path.join(self.scratch, "sweep-j")
        s("counted sweep of two binaries, caches simulated",
          common + ["--binary", self.bin + "-copy", "--flavours", "ram,durable", "--n", "500",
                    "--measure", "instructions", "--cache-sim", "--out", j], j)
        cc = os.path.join(self.scratch, "compare-counted")
        s("compare counted", ["compare", os.path.join(i, "results.json"),
                              os.path.join(j, "results.json"), "--out", cc], cc)
        s("compare timed and counted", ["compare", os.path.join(a, "results.json"),
                                        os.path.join(i, "results.json"), "--out", self.fresh()])
        s("compare concurrent", ["compare", os.path.join(k, "results.json"),
                                 os.path.join(k, "results.json"), "--out", self.fresh()])
        q = os.path.join(self.scratch, "sweep-q")
        s("concurrent sweep, processes and batches as axes",
          common + ["--flavours", "durable", "--n", "1000", "--repeat", "1", "--readers", "1",
                    "--writers", "1", "--batch", "1,10", "--processes", "off,on",
                    "--seconds", "0.2", "--run-warmup", "0.05", "--out", q], q)
        r = os.path.join(self.scratch, "sweep-r")
        s("sweep rerunning disturbed runs",
          common + ["--binary", self.bin + "-copy", "--flavours", "ram", "--n", "1000",
                    "--repeat", "2", "--rerun-disturbed", "--out", r], r)
        n = os.path.join(self.scratch, "noise")
        s("noise, CPU chosen by a probe",
          ["noise", "--binary", self.bin, "--dir", self.fresh(), "--seed", "1", "--n", "1000",
           "--repeat", "2", "--out", n], n)
        for bad in (["--n", "0"], ["--flavours", "disk"], ["--settings", "XYZ"],
                    ["--readers", "x"], ["--timeout", "0"], ["--precision", "2"],
                    ["--n", "100,100"], ["--readers", "1", "--samples"],
                    ["--readers", "1", "--measure", "instructions"], ["--cache-sim"],
                    ["--measure", "instructions", "--precision", "0.1"],
                    ["--measure", "instructions", "--samples"], ["--writers", "0", "--batch", "2"],
                    ["--readers", "1", "--processes"], ["--readers", "1", "--rerun-disturbed"]):
            s("sweep bad %s" % " ".join(bad), common + bad + ["--out", self.fresh() + "/o"])
        s("noise bad --readers", ["noise", "--binary", self.bin, "--readers", "1",
                                  "--out", self.fresh() + "/o"])

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: snapshot.py BUILD_DIR\n")
        return 2
    snap = Snapshot(os.path.abspath(sys.argv[1]))
    shutil.copy(snap.bin, snap.bin + "-copy")
    try:
        snap.wrenmill_cases()
        snap.sweep_cases()
    finally:
        os.unlink(snap.bin + "-copy")
        snap.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
