"""What capture costs per statement: a loop of point selects through
Python's sqlite3 module, run plain and under wrenmill-capture in alternation.

    cost.py loop N            one loop of N point selects on a 10,000-row
                              table in memory; prints the loop's ns per select
    cost.py compare CAPTURE [--n N] [--rounds R] [--python PY]
                              R rounds, each a plain run and a captured run
                              in shuffled order; prints each side's median
                              ns per select and the paired difference

The figure is the loop's own time, read inside the program, so the
program's start and the capture's copy and manifest are not in it."""
import os
import random
import re
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time


def loop(n):
    con = sqlite3.connect(":memory:", isolation_level=None)
    con.execute("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)")
    con.execute("BEGIN")
    con.executemany("INSERT INTO t VALUES (?, ?)", ((i, "v%d" % i) for i in range(10000)))
    con.execute("COMMIT")
    keys = [(i * 7919) % 10000 for i in range(n)]
    start = time.perf_counter_ns()
    for k in keys:
        con.execute("SELECT v FROM t WHERE k = ?", (k,)).fetchone()
    elapsed = time.perf_counter_ns() - start
    print("ns_per_select %.1f" % (elapsed / n))


def compare(argv):
    capture = argv[0]
    opts = dict(zip(argv[1::2], argv[2::2]))
    n = int(opts.get("--n", "200000"))
    rounds = int(opts.get("--rounds", "10"))
    python = opts.get("--python", "/usr/bin/python3")
    me = os.path.abspath(__file__)
    plain, captured = [], []
    with tempfile.TemporaryDirectory() as tmp:
        for r in range(rounds):
            sides = ["plain", "capture"]
            random.shuffle(sides)
            for side in sides:
                cmd = [python, me, "loop", str(n)]
                if side == "capture":
                    cmd = [capture, "--out", os.path.join(tmp, "c%d" % r), "--"] + cmd
                out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
                ns = float(re.search(r"ns_per_select ([\d.]+)", out).group(1))
                (plain if side == "plain" else captured).append(ns)
    diffs = sorted(c - p for p, c in zip(plain, captured))
    print("n %d rounds %d" % (n, rounds))
    print("plain ns/select median %.1f" % statistics.median(plain))
    print("capture ns/select median %.1f" % statistics.median(captured))
    print("difference ns/select median %.1f [min %.1f, max %.1f]"
          % (statistics.median(diffs), diffs[0], diffs[-1]))
    print("ratio median %.3f" % statistics.median(c / p for p, c in zip(plain, captured)))


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "loop":
        loop(int(sys.argv[2]))
    elif len(sys.argv) >= 3 and sys.argv[1] == "compare":
        compare(sys.argv[2:])
    else:
        sys.exit(__doc__)
