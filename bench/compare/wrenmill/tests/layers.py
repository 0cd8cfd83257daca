#!/usr/bin/env python3
"""The binary's layers, checked from its includes: each folder includes only
its own and the folders below it, and no two modules include each other.
Prints each breach and exits 1; the folders and their order are described in
docs/architecture.md."""
import os
import re
import sys

# Bottom first: a folder may include its own and the folders before it.
# main.cc, above them all, may include any.
LAYERS = ["base", "store", "shape", "ops", "script", "measure", "args", "results", "workloads", "report",
          "program"]


def includes(top):
    found = {}
    for folder in LAYERS:
        d = os.path.join(top, folder)
        if not os.path.isdir(d):
            continue
        for f in sorted(os.listdir(d)):
            if re.search(r"\.(cc|h)$", f):
                with open(os.path.join(d, f)) as src:
                    for line in src:
                        m = re.match(r'#include "([a-z_]+)/([a-z_0-9]+)\.h"', line)
                        if m:
                            found.setdefault((folder, f), []).append((m.group(1), m.group(2)))
    return found


def problems(top):
    out = []
    rank = {name: i for i, name in enumerate(LAYERS)}
    edges = set()
    for (folder, f), incs in includes(top).items():
        mod = os.path.splitext(f)[0]
        for inc_folder, inc_mod in incs:
            if inc_mod != mod:
                edges.add((mod, inc_mod))
            if folder in rank and inc_folder in rank and rank[inc_folder] > rank[folder]:
                out.append("%s/%s includes %s/%s.h, a layer above it" % (folder, f, inc_folder, inc_mod))
    for a, b in sorted(edges):
        if a < b and (b, a) in edges:
            out.append("%s and %s include each other" % (a, b))
    return out


if __name__ == "__main__":
    found = problems(sys.argv[1])
    for line in found:
        print(line)
    sys.exit(1 if found else 0)
