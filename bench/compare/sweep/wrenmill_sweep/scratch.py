"""Scratch directories (durable stores, samples files, callgrind output, a
noise copy), each made here and listed, while it exists, in a ledger in
OUTDIR's private directory: a sweep killed outright (SIGKILL) cannot remove
its own, and the next sweep in that OUTDIR finds them in the ledger the
killed one left and removes them.

Used by the runs (running) and by OUTDIR (outdir), which opens the ledger
and clears the ledgers of killed sweeps."""

import os
import re
import shutil
import stat
import tempfile

LEDGER = "scratch"   # the ledger's name in the private directory
PREFIX = "wrenmill-"  # every scratch directory's name starts so
# The names tempfile.mkdtemp gives a scratch directory of the sweep.
NAME = re.compile(r"wrenmill-(?:check-|samples-|callgrind-|noise-)?[a-z0-9_]{8}")

_ledger = None  # path of this sweep's ledger, once OUTDIR is claimed
_live = []      # the scratch directories that exist now, in order made


def keep_ledger(path):
    """From now on the scratch directories are listed in the file at path
    (None: no longer listed); those made before are listed at once."""
    global _ledger
    _ledger = path
    _write()


def make(prefix, dir=None):
    """A new scratch directory (tempfile.mkdtemp), listed in the ledger."""
    path = os.path.abspath(tempfile.mkdtemp(prefix=prefix, dir=dir))
    _live.append(path)
    _write()
    return path


def remove(path):
    """Removes a scratch directory made by make() and its listing."""
    shutil.rmtree(path, ignore_errors=True)
    if path in _live:
        _live.remove(path)
        _write()


def _write():
    """The ledger rewritten whole (into a new file, then renamed)."""
    if _ledger is None:
        return
    tmp = _ledger + ".new"
    try:
        with open(tmp, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write("".join(p + "\n" for p in _live))
        os.replace(tmp, _ledger)
    except OSError:
        pass  # a full disk: the next sweep finds less to remove, nothing else is lost


def left_by(private):
    """The scratch directories a killed sweep's ledger (in its private
    directory) lists that are still there and are the sweep's: absolute,
    named as make() names them, directories of this user, not links."""
    try:
        with open(os.path.join(private, LEDGER), encoding="utf-8",
                  errors="surrogateescape") as f:
            listed = f.read(1 << 20).splitlines()
    except OSError:
        return []
    out = []
    for path in listed:
        try:
            st = os.lstat(path)
        except (OSError, ValueError):
            continue
        if (os.path.isabs(path) and NAME.fullmatch(os.path.basename(path)) and
                stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid() and path not in out):
            out.append(path)
    return out
