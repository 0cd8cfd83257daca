"""End-to-end tests of wrenmill-capture: real programs using Debian's
Python and its sqlite3 module (which links the system libsqlite3.so.0), run
with and without capture, and the files the capture leaves."""
import hashlib
import json
import os
import sqlite3
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CAPTURE = os.environ.get("WRENMILL_CAPTURE_BIN", "wrenmill-capture")
PYTHON = os.environ.get("WRENMILL_CAPTURE_PYTHON", "/usr/bin/python3")
WORKLOAD = os.path.join(HERE, "workload.py")
EXEC_PROGRAM = os.path.join(HERE, "exec_program.py")


def unescape(field):
    """The replay format's %HH escapes undone, as bytes."""
    out = bytearray()
    i = 0
    raw = field.encode("ascii")
    while i < len(raw):
        if raw[i:i + 1] == b"%":
            out.append(int(raw[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(raw[i])
            i += 1
    return bytes(out)


def value(field):
    """A recorded value as (type, Python value)."""
    kind, _, text = field.partition(":")
    if kind == "n":
        return ("n", None)
    if kind == "i":
        return ("i", int(text))
    if kind == "r":
        return ("r", float(text))
    if kind == "t":
        return ("t", unescape(text).decode("utf-8"))
    if kind == "b":
        return ("b", bytes.fromhex(text))
    if kind == "z":
        return ("z", int(text))
    raise AssertionError("unknown value type in " + field)


def read_replay(path):
    """The replay file's statements by id and its executions in order, each
    as a dict with the statement's text."""
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    statements, executions, other = {}, [], []
    for line in lines[1:]:
        f = line.split(" ")
        if f[0] == "prepare" and f[1] != "-":
            statements[f[1]] = unescape(f[4]).decode("utf-8")
        elif f[0] == "exec":
            n = int(f[8])
            executions.append({"sql": statements[f[1]], "start": int(f[2]), "wall": int(f[3]),
                               "rows": int(f[5]), "rc": int(f[6]), "autocommit": int(f[7]),
                               "values": [value(v) for v in f[9:9 + n]]})
            assert len(f) == 9 + n, line
        else:
            other.append(f)
    return lines[0], statements, executions, other


def seed(db):
    con = sqlite3.connect(db)
    con.execute("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty, price, data)")
    con.executemany("INSERT INTO items(name, qty) VALUES (?, ?)",
                    [("seed%d" % i, i) for i in range(3)])
    con.commit()
    con.close()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run_workload(root, capture_args=None):
    """Runs the workload in a fresh directory under root, plain or under
    capture; returns (completed process, work dir, capture dir)."""
    work = tempfile.mkdtemp(dir=root)
    db = os.path.join(work, "app.db")
    seed(db)
    cmd = [PYTHON, WORKLOAD, db, os.path.join(work, "trace")]
    out = None
    if capture_args is not None:
        out = os.path.join(work, "capture")
        cmd = [CAPTURE, "--out", out] + capture_args + ["--"] + cmd
    proc = subprocess.run(cmd, capture_output=True, cwd=work)
    return proc, work, out


class CapturedWorkload(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.plain, cls.plain_dir, _ = run_workload(cls.tmp.name)
        cls.cap, cls.cap_dir, cls.out = run_workload(cls.tmp.name, [])
        cls.red, cls.red_dir, cls.red_out = run_workload(cls.tmp.name, ["--redact"])
        with open(os.path.join(cls.out, "manifest.json")) as f:
            cls.manifest = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def replay(self, out, proc_index, conn):
        """The replay file of a process's connection: process 0 is the
        program, 1 its child."""
        with open(os.path.join(out, "manifest.json")) as f:
            manifest = json.load(f)
        pid = manifest["processes"][proc_index]
        return read_replay(os.path.join(out, "%d-%d.replay" % (pid, conn)))

    def test_program_behaves_as_without_capture(self):
        self.assertEqual(self.plain.returncode, 0, self.plain.stderr)
        for run in (self.cap, self.red):
            self.assertEqual(run.returncode, self.plain.returncode)
            self.assertEqual(run.stdout, self.plain.stdout)
            self.assertEqual(run.stderr, self.plain.stderr)
        plain_db = sha256(os.path.join(self.plain_dir, "app.db"))
        self.assertEqual(sha256(os.path.join(self.cap_dir, "app.db")), plain_db)
        self.assertEqual(sha256(os.path.join(self.red_dir, "app.db")), plain_db)
        # The engine ran the same statements, as its own trace saw them.
        for name in ("trace.main.1", "trace.main.2", "trace.main.3", "trace.child.1"):
            with open(os.path.join(self.plain_dir, name), "rb") as a, \
                    open(os.path.join(self.cap_dir, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

    def test_files_and_manifest(self):
        m = self.manifest
        self.assertEqual((m["format"], m["version"], m["program"]),
                         ("wrenmill-capture", 1, PYTHON))
        self.assertEqual(m["arguments"][0], WORKLOAD)
        self.assertEqual(m["exit_status"], 0)
        self.assertFalse(m["redacted"])
        self.assertEqual(len(m["processes"]), 2)
        main, child = m["processes"]
        files = sorted(os.listdir(self.out))
        expected = sorted(["manifest.json", "%d-1.replay" % main, "%d-2.replay" % main,
                           "%d-3.replay" % main, "%d-1.replay" % child,
                           "%d-1.db" % main, "%d-1.db" % child])
        self.assertEqual(files, expected)
        by_file = {c["file"]: c for c in m["connections"]}
        self.assertEqual(sorted(by_file), sorted(f for f in files if f.endswith(".replay")))
        db = os.path.join(self.cap_dir, "app.db")
        table = [("%d-1.replay" % main, db, "%d-1.db" % main, "ok", main),
                 ("%d-2.replay" % main, db, "%d-1.db" % main, "shared", main),
                 ("%d-3.replay" % main, None, None, "memory", main),
                 ("%d-1.replay" % child, db, "%d-1.db" % child, "ok", child)]
        for name, database, copy, status, pid in table:
            c = by_file[name]
            self.assertEqual((c["database"], c["copy"], c["copy_status"], c["pid"]),
                             (database, copy, status, pid), name)
            self.assertTrue(c["complete"], name)
            self.assertEqual(c["sha256"], sha256(os.path.join(self.out, name)))
        self.assertEqual(by_file["%d-1.replay" % child]["parent"], main)
        listing = "".join("%s  %s\n" % (sha256(os.path.join(self.out, f)), f)
                          for f in files if f != "manifest.json")
        self.assertEqual(m["workload_sha256"], hashlib.sha256(listing.encode()).hexdigest())
        self.assertEqual(m["executions"], sum(c["executions"] for c in m["connections"]))

    def test_executions_are_what_the_engine_ran(self):
        # Each connection's executions, in order, against the engine's own
        # trace of the same run: same count, same statements.
        main, child = self.manifest["processes"]
        for proc, conn, trace in ((0, 1, "main.1"), (0, 2, "main.2"), (0, 3, "main.3"),
                                  (1, 1, "child.1")):
            head, _, executions, _ = self.replay(self.out, proc, conn)
            self.assertEqual(head, "wrenmill-replay 1")
            with open(os.path.join(self.cap_dir, "trace." + trace)) as f:
                traced = [eval(line) for line in f]  # repr of each statement
            self.assertEqual(len(executions), len(traced), trace)
            for e, t in zip(executions, traced):
                self.assertEqual(e["sql"].split()[0], t.split()[0], trace)
            pid = self.manifest["processes"][proc]
            entry = [c for c in self.manifest["connections"]
                     if c["file"] == "%d-%d.replay" % (pid, conn)][0]
            self.assertEqual(entry["executions"], len(traced), trace)
        starts = [e["start"] for e in self.replay(self.out, 0, 1)[2]]
        self.assertEqual(starts, sorted(starts))
        self.assertGreater(starts[0], 0)

    def test_values_types_and_transactions(self):
        _, _, executions, _ = self.replay(self.out, 0, 1)
        inserts = [e["values"] for e in executions if e["sql"].startswith("INSERT")]
        self.assertEqual(inserts, [
            [("t", "alice"), ("i", 1), ("r", 1.5), ("b", b"\x00\x01\xff")],
            [("t", "bob"), ("i", 2), ("r", -0.25), ("n", None)],
            [("t", "caf\u00e9 %20 \n tab\t"), ("i", 3), ("r", 1e300), ("b", b"")],
            [("t", "alice"), ("i", 4), ("n", None), ("b", b"\x7f" * 40)],
            [("i", 2 ** 62)]])
        kinds = [(e["sql"].split()[0], e["autocommit"]) for e in executions]
        self.assertEqual(kinds[:8], [("BEGIN", 0)] + [("INSERT", 0)] * 5 +
                         [("COMMIT", 1), ("BEGIN", 0)])
        self.assertEqual(kinds[8:10], [("UPDATE", 0), ("ROLLBACK", 1)])
        # The module's own implicit BEGIN and the commit() are recorded.
        _, _, executions, _ = self.replay(self.out, 0, 2)
        kinds = [(e["sql"].split()[0], e["autocommit"], e["rows"], e["rc"]) for e in executions]
        self.assertEqual(kinds[:5], [("BEGIN", 0, 0, 101), ("UPDATE", 0, 0, 101),
                                     ("DELETE", 0, 0, 101), ("COMMIT", 1, 0, 101),
                                     ("SELECT", 1, 1, 101)])
        # A read left unfinished ends at its reset, after the rows it
        # stepped (the module steps one row ahead of fetchone: 2), its last
        # result SQLITE_ROW.
        self.assertEqual(kinds[5], ("SELECT", 1, 2, 100))

    def test_starting_copy_is_the_database_before_the_first_statement(self):
        main, child = self.manifest["processes"]
        con = sqlite3.connect(os.path.join(self.out, "%d-1.db" % main))
        self.assertEqual(con.execute("SELECT name, qty FROM items ORDER BY id").fetchall(),
                         [("seed0", 0), ("seed1", 1), ("seed2", 2)])
        con.close()
        con = sqlite3.connect(os.path.join(self.out, "%d-1.db" % child))
        self.assertEqual(con.execute("SELECT count(*) FROM items").fetchone(), (5,))
        con.close()

    def test_redaction(self):
        _, plain_statements, plain, _ = self.replay(self.out, 0, 1)
        _, statements, redacted, _ = self.replay(self.red_out, 0, 1)
        self.assertEqual(statements, plain_statements)  # literals stay as they are
        self.assertTrue(any("'literal-name'" in s for s in statements.values()))
        self.assertEqual(len(plain), len(redacted))
        seen = {}
        for p, r in zip(plain, redacted):
            for (pk, pv), (rk, rv) in zip(p["values"], r["values"]):
                self.assertEqual(pk, rk)
                if pk == "t":
                    self.assertEqual(len(rv.encode("utf-8")), len(pv.encode("utf-8")))
                    self.assertNotEqual(rv, pv)
                elif pk == "b":
                    self.assertEqual(len(rv), len(pv))
                    if pv:
                        self.assertNotEqual(rv, pv)
                else:
                    self.assertEqual(rv, pv)
                if pk in "tb":
                    self.assertEqual(seen.setdefault((pk, pv), rv), rv, pv)
        # The same text on another connection gets the same stand-in.
        _, _, other, _ = self.replay(self.red_out, 0, 2)
        update = [e for e in other if e["sql"].startswith("UPDATE")][0]
        self.assertEqual(update["values"][0][1], seen[("t", "alice")])
        with open(os.path.join(self.red_out, "manifest.json")) as f:
            self.assertTrue(json.load(f)["redacted"])

    def test_redaction_key_is_nowhere_in_the_directory(self):
        program = ("import os, sqlite3\n"
                   "con = sqlite3.connect('k.db')\n"
                   "con.execute('CREATE TABLE t(x)')\n"
                   "con.execute('INSERT INTO t VALUES (?)', ('secret',))\n"
                   "con.commit()\n"
                   "print(os.environ['WRENMILL_CAPTURE_KEY'])\n")
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "cap")
            r = subprocess.run([CAPTURE, "--out", out, "--redact", "--", PYTHON, "-c", program],
                               capture_output=True, cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            key = r.stdout.strip()
            self.assertRegex(key, rb"^[0-9a-f]{64}$")
            for name in os.listdir(out):
                with open(os.path.join(out, name), "rb") as f:
                    data = f.read()
                self.assertNotIn(key, data, name)
                self.assertNotIn(bytes.fromhex(key.decode()), data, name)
                if name.endswith(".replay"):
                    self.assertNotIn(b"secret", data, name)


class CapturedCalls(unittest.TestCase):
    """sqlite3_exec, the legacy and v3 prepares and every bind, called
    through ctypes."""

    def test_exec_and_binds(self):
        with tempfile.TemporaryDirectory() as tmp:
            plain = subprocess.run([PYTHON, EXEC_PROGRAM, os.path.join(tmp, "a.db")],
                                   capture_output=True)
            out = os.path.join(tmp, "cap")
            cap = subprocess.run([CAPTURE, "--out", out, "--", PYTHON, EXEC_PROGRAM,
                                  os.path.join(tmp, "b.db")], capture_output=True)
            self.assertEqual(plain.returncode, 0, plain.stderr)
            self.assertEqual((cap.returncode, cap.stdout, cap.stderr),
                             (plain.returncode, plain.stdout, plain.stderr))
            self.assertIn(b"query aborted", cap.stdout)
            self.assertEqual(sha256(os.path.join(tmp, "a.db")),
                             sha256(os.path.join(tmp, "b.db")))
            with open(os.path.join(out, "manifest.json")) as f:
                m = json.load(f)
            (conn,) = m["connections"]
            _, statements, executions, other = read_replay(os.path.join(out, conn["file"]))
            # exec's statements one by one, up to the one that fails; the
            # library's own statements (the abort's, the pragma it reads)
            # are not among them.
            self.assertEqual([(e["sql"].strip(), e["rows"], e["rc"]) for e in executions], [
                ("CREATE TABLE t(a, b);", 0, 101),
                ("INSERT INTO t VALUES (1, 'one');", 0, 101),
                ("-- comment\nINSERT INTO t VALUES (2, x'00ff');", 0, 101),
                ("SELECT a, b FROM t ORDER BY a;", 2, 101),
                ("SELECT count(*) FROM t", 1, 101),
                ("SELECT a FROM t", 1, 100),  # its callback stopped it
                ("INSERT INTO t VALUES (3, 'three');", 0, 101),
                ("PRAGMA empty_result_callbacks = 1", 0, 101),
                ("SELECT a FROM t WHERE a > 100", 0, 101),
                ("INSERT INTO t VALUES (?, ?)", 0, 101),
                ("INSERT INTO t VALUES (?, ?)", 0, 101),
                ("INSERT INTO t VALUES (?, ?), (?, ?), (?, ?)", 0, 101),
                ("SELECT quote(a), quote(b) FROM t ORDER BY rowid", 8, 101)])
            failed = [f for f in other if f[0] == "prepare" and f[1] == "-"]
            self.assertEqual([unescape(f[4]) for f in failed], [b"SELECT nosuch FROM t;"])
            self.assertNotIn("INSERT INTO t VALUES (4, 'x')", "".join(statements.values()))
            binds = [e["values"] for e in executions if e["values"]]
            self.assertEqual(binds, [
                [("i", 7), ("t", "seven")],
                [("n", None), ("n", None)],  # after sqlite3_clear_bindings
                [("i", -2 ** 63), ("r", 0.1), ("t", "t\x00x"), ("b", b"\x01\x02"), ("z", 4),
                 ("n", None)]])
            self.assertEqual((conn["executions"], conn["prepared"]), (len(executions),
                                                                      len(statements)))

    def test_a_copy_that_fails_goes_unseen(self):
        # A file that is no database: the program's open succeeds (the
        # engine reads nothing yet), the starting copy fails, and the
        # program meets the error it meets without capture, no sooner.
        program = ("import sqlite3\n"
                   "con = sqlite3.connect('notes.txt')\n"
                   "print('opened')\n"
                   "try:\n"
                   "    con.execute('SELECT count(*) FROM sqlite_schema')\n"
                   "except sqlite3.DatabaseError as e:\n"
                   "    print('error', e)\n")
        runs = []
        for side in ("plain", "capture"):
            with tempfile.TemporaryDirectory() as tmp:
                with open(os.path.join(tmp, "notes.txt"), "w") as f:
                    f.write("not a database, but long enough to be read as one " * 20)
                cmd = [PYTHON, "-c", program]
                out = os.path.join(tmp, "cap")
                if side == "capture":
                    cmd = [CAPTURE, "--out", out, "--"] + cmd
                r = subprocess.run(cmd, capture_output=True, cwd=tmp)
                runs.append((r.returncode, r.stdout, r.stderr,
                             sha256(os.path.join(tmp, "notes.txt"))))
                if side == "capture":
                    with open(os.path.join(out, "manifest.json")) as f:
                        (conn,) = json.load(f)["connections"]
                    files = os.listdir(out)
        self.assertEqual(runs[0], runs[1])
        self.assertIn(b"error file is not a database", runs[0][1])
        self.assertEqual((conn["copy_status"], conn["copy"]), ("failed", None))
        self.assertEqual(sorted(files), sorted(["manifest.json", conn["file"]]))

    def test_the_starting_copy_includes_the_log(self):
        # Rows committed to the write-ahead log and not yet checkpointed
        # (another connection holds the log open) are in the copy.
        with tempfile.TemporaryDirectory() as tmp:
            db = os.path.join(tmp, "w.db")
            holder = sqlite3.connect(db, isolation_level=None)
            holder.execute("PRAGMA journal_mode=WAL")
            holder.execute("PRAGMA wal_autocheckpoint=0")
            holder.execute("CREATE TABLE t(x)")
            holder.executemany("INSERT INTO t VALUES (?)", [(i,) for i in range(3)])
            self.assertGreater(os.path.getsize(db + "-wal"), 0)
            out = os.path.join(tmp, "cap")
            r = subprocess.run([CAPTURE, "--out", out, "--", PYTHON, "-c",
                                "import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                                "c.execute('INSERT INTO t VALUES (99)'); c.commit()", db],
                               capture_output=True)
            holder.close()
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(out, "manifest.json")) as f:
                (conn,) = json.load(f)["connections"]
            copy = sqlite3.connect(os.path.join(out, conn["copy"]))
            self.assertEqual(copy.execute("SELECT x FROM t ORDER BY x").fetchall(),
                             [(0,), (1,), (2,)])
            copy.close()

    def test_how_the_process_ends(self):
        # A normal exit with the connection open writes its executions and
        # an exit line; _exit runs no handler: the file is incomplete.
        table = [("import sqlite3, sys\nc = sqlite3.connect(':memory:')\nc.execute('select 1')\n"
                  "_keep = c\nsys.exit(0)\n", True, 1),
                 ("import os, sqlite3\nc = sqlite3.connect(':memory:')\nc.execute('select 1')\n"
                  "os._exit(0)\n", False, 0)]
        for program, complete, executions in table:
            with self.subTest(complete=complete), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "cap")
                r = subprocess.run([CAPTURE, "--out", out, "--", PYTHON, "-c", program],
                                   capture_output=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(os.path.join(out, "manifest.json")) as f:
                    (conn,) = json.load(f)["connections"]
                self.assertEqual((conn["complete"], conn["executions"]), (complete, executions))

    def test_threads_each_with_its_connection(self):
        program = ("import sqlite3, sys, threading\n"
                   "db = sys.argv[1]\n"
                   "con = sqlite3.connect(db)\n"
                   "con.execute('CREATE TABLE t(th, i)')\n"
                   "con.commit()\n"
                   "con.close()\n"
                   "def work(n):\n"
                   "    c = sqlite3.connect(db, timeout=60, isolation_level=None)\n"
                   "    for i in range(300):\n"
                   "        c.execute('INSERT INTO t VALUES (?, ?)', (n, i))\n"
                   "    c.close()\n"
                   "ts = [threading.Thread(target=work, args=(n,)) for n in range(4)]\n"
                   "[t.start() for t in ts]\n"
                   "[t.join() for t in ts]\n"
                   "con = sqlite3.connect(db)\n"
                   "print(con.execute('SELECT th, count(*) FROM t GROUP BY th').fetchall())\n")
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "cap")
            r = subprocess.run([CAPTURE, "--out", out, "--", PYTHON, "-c", program,
                                os.path.join(tmp, "t.db")], capture_output=True)
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            self.assertEqual(r.stdout, b"[(0, 300), (1, 300), (2, 300), (3, 300)]\n")
            with open(os.path.join(out, "manifest.json")) as f:
                m = json.load(f)
            conns = sorted(m["connections"], key=lambda c: int(c["file"].split("-")[1][:-7]))
            self.assertEqual([c["copy_status"] for c in conns], ["ok"] + ["shared"] * 5)
            workers = conns[1:5]
            for c in workers:
                _, _, executions, _ = read_replay(os.path.join(out, c["file"]))
                self.assertEqual(len(executions), 300, c["file"])
                self.assertEqual({(e["sql"], e["rc"]) for e in executions},
                                 {("INSERT INTO t VALUES (?, ?)", 101)})
                self.assertEqual([e["values"][1] for e in executions],
                                 [("i", i) for i in range(300)])


class BadInput(unittest.TestCase):
    def run_capture(self, args, cwd):
        return subprocess.run([CAPTURE] + args, capture_output=True, cwd=cwd)

    def test_refusals_and_statuses(self):
        table = [
            # args, status, standard error's one line, whether DIR remains
            (["--", "/nonexistent/program"], 2,
             b'wrenmill-capture: cannot run "/nonexistent/program": No such file or directory',
             False),
            (["--", "no-such-command-anywhere"], 2,
             b'wrenmill-capture: cannot run "no-such-command-anywhere": No such file or '
             b'directory', False),
            (["--", "/"], 2, b'wrenmill-capture: cannot run "/": Is a directory', False),
            (["--", "/bin/true"], 3,
             b"wrenmill-capture: /bin/true opened no SQLite connection: nothing captured", False),
            (["/bin/true"], 3,  # without "--"
             b"wrenmill-capture: /bin/true opened no SQLite connection: nothing captured", False),
            (["--", "/bin/sh", "-c", "exit 4"], 4,
             b"wrenmill-capture: /bin/sh opened no SQLite connection: nothing captured", False),
            (["--", PYTHON, "-c", "import sqlite3, sys; sqlite3.connect(':memory:'); sys.exit(7)"],
             7, b"", True),
            (["--bogus", "--", "/bin/true"], 2, None, False),
            ([], 2, None, False),
        ]
        for args, status, line, remains in table:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "out")
                r = self.run_capture(["--out", out] + args, tmp)
                self.assertEqual(r.returncode, status, r.stderr)
                if line is not None:
                    self.assertEqual(r.stderr, line + b"\n" if line else b"")
                self.assertEqual(os.path.exists(out), remains)
                if remains:
                    with open(os.path.join(out, "manifest.json")) as f:
                        self.assertEqual(json.load(f)["exit_status"], status)

    def test_existing_directory_not_empty_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out")
            os.mkdir(out)
            mine = os.path.join(out, "mine.txt")
            with open(mine, "w") as f:
                f.write("user's file")
            r = self.run_capture(["--out", out, "--", PYTHON, "-c",
                                  "open('touched', 'w'); import sqlite3; "
                                  "sqlite3.connect(':memory:')"], tmp)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stderr, ("wrenmill-capture: %s exists and is not empty: a capture "
                                        "needs a new or empty directory\n" % out).encode())
            self.assertEqual(os.listdir(out), ["mine.txt"])
            self.assertFalse(os.path.exists(os.path.join(tmp, "touched")))
            # An empty directory is taken.
            os.remove(mine)
            r = self.run_capture(["--out", out, "--", PYTHON, "-c",
                                  "import sqlite3; sqlite3.connect(':memory:').execute('select 1')"],
                                 tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("manifest.json", os.listdir(out))

    def test_default_directory_is_named_once(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = self.run_capture(["--", PYTHON, "-c",
                                  "import sqlite3; sqlite3.connect(':memory:').execute('select 1')"],
                                 tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            (name,) = os.listdir(tmp)
            self.assertRegex(name, r"^capture-\d{8}-\d{6}$")
            self.assertEqual(r.stderr, ("wrenmill-capture: 1 connection captured in %s\n"
                                        % name).encode())


if __name__ == "__main__":
    unittest.main()
