#!/usr/bin/env python3
"""Instructions per operation of each workload, counted by callgrind, for
one or more wrenmill binaries, each run repeated; prints one line per
binary and workload, and how far the repetitions lie apart; each run is
read from its --json document, as the sweep reads it.
  count_runs.py [--cache-sim] [--ll SIZE,ASSOC,LINE] [--repeat R] [--dir D]
                FLAVOUR N BINARY...
Durable runs put their store in a fresh directory under D (default: the
current directory), removed afterwards."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sweep"))

from wrenmill_sweep import document  # noqa: E402
from wrenmill_sweep.kinds.counted import callgrind as ins  # noqa: E402
from wrenmill_sweep.errors import SweepError  # noqa: E402
from wrenmill_sweep.stats import PHASES  # noqa: E402


def count(binary, flavour, n, base, cache_sim, ll):
    out = tempfile.mkdtemp(prefix="wrenmill-cg-", dir=base)
    store = tempfile.mkdtemp(prefix="wrenmill-", dir=base) if flavour == "durable" else None
    try:
        command = [binary, "--json", flavour, str(n)] + ([store] if store else [])
        env = {k: v for k, v in os.environ.items() if not k.startswith("WRENMILL_")}
        res = subprocess.run(ins.counted_command(command, out, cache_sim, ll),
                             capture_output=True, text=True, env=env)
        if res.returncode != 0:
            raise SweepError("%s: status %d: %s" % (" ".join(command), res.returncode,
                                                    res.stderr.strip()[:300]))
        phases, _ = document.workloads(document.read(res.stdout), n)
        return ins.read_counts(out, {p: phases[p]["n"] for p in PHASES})
    finally:
        shutil.rmtree(out, ignore_errors=True)
        if store:
            shutil.rmtree(store, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cache-sim", action="store_true")
    p.add_argument("--ll", help="last-level cache for the simulation: size,associativity,line")
    p.add_argument("--repeat", type=int, default=2)
    p.add_argument("--dir", default=".")
    p.add_argument("flavour", choices=("ram", "durable"))
    p.add_argument("n", type=int)
    p.add_argument("binary", nargs="+")
    a = p.parse_args()
    try:
        ins.check_valgrind()
        # Interleaved: repetition r of every binary before repetition r+1.
        runs = {b: [] for b in a.binary}
        for _ in range(a.repeat):
            for b in a.binary:
                runs[b].append(count(b, a.flavour, a.n, a.dir, a.cache_sim, a.ll))
    except SweepError as e:
        print("count_runs: %s" % e, file=sys.stderr)
        return 1
    keys = ["instructions"] + ([k for k in ins.MISSES] if a.cache_sim else [])
    print("%-40s %-6s %s %s" % ("binary", "phase", " ".join("%14s/op" % k for k in keys),
                                "repeat-spread"))
    for b in a.binary:
        first = runs[b][0]
        for ph in PHASES:
            per = [first["phases"][ph][k + "_per_op"] for k in keys]
            # The widest spread of any count over the repetitions.
            spread = 0.0
            for k in keys:
                got = [r["phases"][ph][k] for r in runs[b]]
                spread = max(spread, (max(got) - min(got)) / max(min(got), 1))
            print("%-40s %-6s %s %.6f%%" % (b, ph, " ".join("%17.1f" % v for v in per),
                                            100 * spread))
        tot = [r["total"]["instructions"] for r in runs[b]]
        out = [r["outside"]["instructions"] for r in runs[b]]
        print("%-40s total %s outside %s" % (b, tot, out))
        if a.cache_sim:
            print("%-40s caches %s" % (b, first["caches"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
