#!/usr/bin/env python3
"""wrenmill against the same workload in better-sqlite3, run alternately so
that both see the same machine, and each phase's throughput ratio.
  bench/compare/peer/against.py WRENMILL NODE_MODULES FLAVOUR N REPEAT [DIR]
NODE_MODULES is a directory holding better-sqlite3 (npm install it there).
Prints, per phase, both medians, their ratio and its min-max over the
pairs (each pair one wrenmill run and one peer run, in alternating order)."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, env=None):
    out = subprocess.run(cmd, capture_output=True, text=True, env=env, check=True).stdout
    return {f[0]: int(f[2]) for f in (line.split() for line in out.splitlines()) if len(f) == 5}


def main(argv):
    wrenmill, modules, flavour, n, repeat = argv[:5]
    base = argv[5] if len(argv) > 5 else None
    env = dict(os.environ, NODE_PATH=os.path.abspath(modules))
    peer = ["node", os.path.join(HERE, "better_sqlite3_run.mjs")]
    ours, theirs = [], []
    for k in range(int(repeat)):
        for who in ((0, 1) if k % 2 == 0 else (1, 0)):
            store = tempfile.mkdtemp(dir=base) if flavour == "durable" else None
            args = [flavour, n] + ([store] if store else [])
            try:
                (ours if who == 0 else theirs).append(
                    run([wrenmill] + args) if who == 0 else run(peer + args, env))
            finally:
                if store:
                    shutil.rmtree(store)
    print("| phase | wrenmill ops/s | better-sqlite3 ops/s | ratio median | ratio min-max |")
    print("|---|---:|---:|---:|---:|")
    for phase in ("seed", "read", "query", "write"):
        a = [r[phase] for r in ours]
        b = [r[phase] for r in theirs]
        ratios = [x / y for x, y in zip(a, b)]
        print("| %s | %d | %d | %.2f | %.2f-%.2f |" % (
            phase, statistics.median(a), statistics.median(b), statistics.median(ratios),
            min(ratios), max(ratios)))


if __name__ == "__main__":
    main(sys.argv[1:])
