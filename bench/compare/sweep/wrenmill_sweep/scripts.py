"""The user's own workload: --script FILE[@WEIGHT] (repeatable), --init FILE
and --db FILE, passed as typed to every run of a sweep, in place of the
seed and the built-in workloads. Each file is hashed (SHA-256) before the
first run and recorded in results.json's context, so that a comparison
knows whether two sweeps ran the same scripts on the same data; a file
that changes while the sweep runs (a --db above all, which the binary
copies and must leave as it was) stops the sweep."""

import dataclasses
import hashlib
import os
import re
import stat
from typing import Optional

from .errors import SweepError, shown

# A final "@" followed by digits is the weight, as the binary reads it
# ("filen@me@1": the file filen@me, weight 1).
WEIGHTED = re.compile(r"(.*)@([0-9]+)", re.S)
CHUNK = 1 << 20
SIDE_FILES = ("-wal", "-shm", "-journal")  # the files the engine keeps beside a database


def split_weight(text):
    """(file, weight as typed or None) of a --script value."""
    m = WEIGHTED.fullmatch(text)
    return (m.group(1), m.group(2)) if m and m.group(1) else (text, None)


def stem(path):
    """A script's name: its file's stem, as the binary names its lines."""
    return os.path.splitext(os.path.basename(path))[0]


def _identity(st):
    return (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)


def file_record(option, path):
    """{"path", "size", "sha256"} of a file, and its stat identity; a
    SweepError of one line when it cannot be read whole."""
    try:
        with open(path, "rb") as f:
            st = os.fstat(f.fileno())
            if not stat.S_ISREG(st.st_mode):
                raise SweepError("%s %s: not a regular file" % (option, shown(path)))
            h = hashlib.sha256()
            size = 0
            while True:
                chunk = f.read(CHUNK)
                if not chunk:
                    break
                h.update(chunk)
                size += len(chunk)
    except OSError as e:
        raise SweepError("%s %s: cannot read it: %s" % (option, shown(path), e.strerror or e))
    return {"path": path, "size": size, "sha256": h.hexdigest()}, _identity(st)


@dataclasses.dataclass
class Scripts:
    """The --script, --init and --db of a sweep, as typed."""
    scripts: list = dataclasses.field(default_factory=list)  # --script values, FILE[@WEIGHT]
    init: Optional[str] = None
    db: Optional[str] = None
    records: Optional[dict] = None   # the context's "scripts", once hashed
    _seen: dict = dataclasses.field(default_factory=dict)  # {(option, path): stat identity}
    _beside: tuple = ()              # the side files beside --db when hashed

    def options(self):
        """The child's options, before its flavour, exactly as typed."""
        out = []
        for s in self.scripts:
            out += ["--script", s]
        if self.init is not None:
            out += ["--init", self.init]
        if self.db is not None:
            out += ["--db", self.db]
        return out

    def files(self):
        """(option, path) of every file the runs read: each script, the
        init, the database and, when there is one, the database's -wal
        (whose content the binary's copy includes)."""
        out = [("--script", split_weight(s)[0]) for s in self.scripts]
        if self.init is not None:
            out.append(("--init", self.init))
        if self.db is not None:
            out.append(("--db", self.db))
            if os.path.exists(self.db + "-wal"):
                out.append(("--db", self.db + "-wal"))
        return out

    def hash(self):
        """The context's "scripts": {"scripts": [{"path", "name", "weight",
        "size", "sha256"}], "init": {...} or null, "db": {..., "wal": {...}
        or null} or null}; each file's identity kept for changed()."""
        self._seen = {}

        def record(option, path):
            rec, ident = file_record(option, path)
            self._seen[(option, path)] = ident
            return rec
        scripts = []
        for s in self.scripts:
            path, weight = split_weight(s)
            rec = record("--script", path)
            scripts.append(dict(rec, name=stem(path), weight=int(weight) if weight else 1))
        init = record("--init", self.init) if self.init is not None else None
        db = None
        if self.db is not None:
            db = dict(record("--db", self.db), wal=None)
            if os.path.exists(self.db + "-wal"):
                db["wal"] = record("--db", self.db + "-wal")
        self._beside = self._side_files()
        self.records = {"scripts": scripts, "init": init, "db": db}
        return self.records

    def _side_files(self):
        if self.db is None:
            return ()
        return tuple(x for x in SIDE_FILES if os.path.lexists(self.db + x))

    def changed(self):
        """The line for a file that is not as it was when hashed (or a -wal
        beside --db that appeared), else None."""
        for (option, path), ident in self._seen.items():
            try:
                now = _identity(os.stat(path))
            except OSError as e:
                return "%s %s: %s while the sweep ran" % (option, shown(path), e.strerror or e)
            if now != ident:
                what = "the database" if option == "--db" else "the file"
                return ("%s %s: %s changed while the sweep ran (size or modification time): "
                        "runs after it would not run what the earlier ones ran"
                        % (option, shown(path), what))
        new = [x for x in self._side_files() if x not in self._beside]
        if new:
            return ("--db %s: a %s appeared beside it while the sweep ran: a run may have "
                    "opened the database itself" % (shown(self.db), new[0]))
        return None

    def names(self):
        """The scripts' names, in order."""
        return [stem(split_weight(s)[0]) for s in self.scripts]


def add_options(p):
    g = p.add_argument_group(
        "the user's own workload (passed to every run, in place of the seed and the "
        "built-in workloads)",
        "Each file is hashed (SHA-256) into results.json's context; compare says when two "
        "sweeps ran different files.")
    g.add_argument("--script", action="append", metavar="FILE[@WEIGHT]",
                   help="a script of SQL statements and \\set and \\sleep lines, its units "
                   "drawn in proportion to WEIGHT (default 1); give it again for several "
                   "(default: none, the built-in workloads)")
    g.add_argument("--init", metavar="FILE",
                   help="a script run once on each run's fresh store before anything timed "
                   "(default: none)")
    g.add_argument("--db", metavar="FILE",
                   help="start each run from a fresh copy of this SQLite database, which the "
                   "binary copies and leaves as it was (default: none, an empty store)")


def from_args(p, args):
    """The Scripts of the arguments, None when none of them is given; or
    exit 2 through p.error with one line."""
    if not args.script and args.init is None and args.db is None:
        return None
    if not args.script:
        p.error("%s needs --script: a sweep runs scripts on the store it makes"
                % ("--init" if args.init is not None else "--db"))
    return Scripts(scripts=list(args.script), init=args.init, db=args.db)


def good_context(c):
    """Whether a context's "scripts" is as a sweep writes it."""
    def good_file(f, *more):
        return isinstance(f, dict) and isinstance(f.get("path"), str) and \
            isinstance(f.get("sha256"), str) and isinstance(f.get("size"), int) and \
            all(k in f for k in more)
    if not isinstance(c, dict) or not isinstance(c.get("scripts"), list):
        return False
    return all(good_file(s, "name", "weight") for s in c["scripts"]) and \
        (c.get("init") is None or good_file(c["init"])) and \
        (c.get("db") is None or (good_file(c["db"]) and (
            c["db"].get("wal") is None or good_file(c["db"]["wal"]))))


def _short(f):
    return f["sha256"][:12]


def differences(a, b):
    """Lines saying how two results' scripts, init and database differ:
    what each ran, by name and hash; none when alike (or neither ran
    scripts)."""
    sa, sb = a.get("scripts"), b.get("scripts")
    if sa is None and sb is None:
        return []
    if sa is None or sb is None:
        ran = sa or sb
        return ["%s ran the scripts %s and %s the built-in workloads." % (
            "A" if sa else "B", ", ".join(s["name"] for s in ran["scripts"]),
            "B" if sa else "A")]
    out = []
    by_a = {s["name"]: s for s in sa["scripts"]}
    by_b = {s["name"]: s for s in sb["scripts"]}
    for name in list(by_a) + [n for n in by_b if n not in by_a]:
        x, y = by_a.get(name), by_b.get(name)
        if x is None or y is None:
            out.append("Only %s ran the script %s." % ("A" if y is None else "B", name))
        elif x["sha256"] != y["sha256"]:
            out.append("The script %s differs: A %s (sha256 %s), B %s (sha256 %s)." % (
                name, x["path"], _short(x), y["path"], _short(y)))
        elif x["weight"] != y["weight"]:
            out.append("The script %s has weight %d in A, %d in B." % (
                name, x["weight"], y["weight"]))
    for key in ("init", "db"):
        x, y = sa.get(key), sb.get(key)
        if _content(x) != _content(y):
            out.append("A and B started from different %s: A %s, B %s." % (
                "databases" if key == "db" else "init scripts", _named(x), _named(y)))
    return out


def _content(f):
    """What a recorded file holds: its hash (and its -wal's)."""
    if f is None:
        return None
    wal = f.get("wal")
    return (f["sha256"], wal["sha256"] if wal else None)


def _named(f):
    if f is None:
        return "none"
    return "%s (sha256 %s%s)" % (f["path"], _short(f), ", with a -wal" if f.get("wal") else "")


def row_differences(a, b, phase):
    """What differs for one workload's row of a comparison: its script,
    the init and the database, in a few words each."""
    sa, sb = a.get("scripts"), b.get("scripts")
    if sa is None or sb is None:
        return []
    out = []
    # A counted sweep of several scripts has one row for them all, "a+b".
    names = [phase] if any(s["name"] == phase for s in sa["scripts"]) else phase.split("+")
    for name in names:
        x = next((s for s in sa["scripts"] if s["name"] == name), None)
        y = next((s for s in sb["scripts"] if s["name"] == name), None)
        what = "" if len(names) == 1 else " " + name
        if x and y and x["sha256"] != y["sha256"]:
            out.append("script%s: A %s, B %s" % (what, _short(x), _short(y)))
        elif x and y and x["weight"] != y["weight"]:
            out.append("weight%s: A %d, B %d" % (what, x["weight"], y["weight"]))
    for key in ("init", "db"):
        if _content(sa.get(key)) != _content(sb.get(key)):
            out.append("%s: A %s, B %s" % (key, _short(sa[key]) if sa.get(key) else "none",
                                           _short(sb[key]) if sb.get(key) else "none"))
    return out
