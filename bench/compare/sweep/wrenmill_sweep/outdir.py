"""OUTDIR, where a sweep's results go: one sweep at a time, an earlier
sweep's results replaced only when asked (and then only the files it
recorded as its own), no file written over that this sweep did not write,
temporary files in a private directory inside it, and what a killed sweep
left there (its private directory, its scratch directories) removed."""

import errno
import fcntl
import json
import os
import re
import shutil
import stat
import tempfile

from . import scratch
from .errors import SweepError, shown
from .results import RESULTS, read_capped
from .stopping import signals_held

PRIVATE = ".wrenmill-sweep-"  # the private directory's name starts so
MARK = "sweep.pid"            # in it, the pid of the sweep that made it
# A kept samples file's name (running._block_run), under samples/.
SAMPLES_FILE = re.compile(r"[0-9]{4,}-[a-z]+-[0-9]+-r[0-9]+\.csv\.gz")


class Occupied(SweepError):
    """A file is where this sweep would write, and it did not write it."""


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def lock_holder(path):
    """Pid of the process holding a lock on the directory at path, from
    /proc/locks, or None."""
    try:
        st = os.stat(path)
        want = "%02x:%02x:%d" % (os.major(st.st_dev), os.minor(st.st_dev), st.st_ino)
        with open("/proc/locks") as f:
            for line in f:
                fields = line.split()
                if len(fields) > 5 and fields[1] != "->" and fields[5] == want:
                    return int(fields[4])
    except (OSError, ValueError):
        pass
    return None


def make_dirs(path):
    """Makes the directory path and its missing parents: the directories
    made, deepest first. One that cannot be made leaves none of them."""
    missing = []
    d = os.path.abspath(path)
    while not os.path.lexists(d) and os.path.dirname(d) != d:
        missing.append(d)
        d = os.path.dirname(d)
    try:
        os.makedirs(path, exist_ok=True)
    except OSError:
        remove_empty(missing)
        raise
    return missing


def remove_empty(dirs):
    """Removes the directories, deepest first, while they are empty."""
    for d in dirs:
        try:
            os.rmdir(d)
        except OSError:
            break


class OutDir:
    """A claimed OUTDIR: locked for this sweep, with a private directory for
    files being written. close() removes the private directory and the
    directories this sweep made for OUTDIR that are still empty (a refused
    sweep leaves none behind), then lets the lock go."""

    def __init__(self, path, created=()):
        self.path = path
        self.created = list(created)  # directories made for OUTDIR, deepest first
        self.fd = None
        self.work = None
        self.placed = []  # names of the files moved into OUTDIR, in order
        self.mine = set()  # names this sweep wrote into OUTDIR, to write over again

    def claim(self, lock=True):
        """Locks OUTDIR (or says which sweep holds it) and makes the private
        directory."""
        if not lock:
            return self._make_work()
        try:
            self.fd = os.open(self.path, os.O_RDONLY | os.O_DIRECTORY)
        except OSError as e:
            raise SweepError("--out %s: %s" % (self.path, e.strerror or e))
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            holder = lock_holder(self.path)
            os.close(self.fd)
            self.fd = None
            raise SweepError("--out %s: another sweep%s is writing there" % (
                self.path, " (pid %d)" % holder if holder else ""))
        return self._make_work()

    def _make_work(self):
        try:
            self.work = tempfile.mkdtemp(prefix=PRIVATE, dir=self.path)
            with open(os.path.join(self.work, MARK), "w") as f:
                f.write("%d\n" % os.getpid())
        except OSError as e:
            self.close()
            raise SweepError("--out %s: cannot write there: %s" % (self.path, e.strerror or e))
        scratch.keep_ledger(os.path.join(self.work, scratch.LEDGER))
        return self

    def close(self):
        with signals_held():
            self._close()

    def _close(self):
        if self.work:
            scratch.keep_ledger(None)
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None
        remove_empty(self.created)
        self.created = []
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def results_path(self):
        return os.path.join(self.path, RESULTS)

    # ---- what is in OUTDIR

    def stale(self):
        """The private directories of sweeps that were killed: named as
        this sweep's is, directories (not links) of this user holding the
        pid mark. A live sweep holds OUTDIR's lock, so with it held, any
        other is a dead sweep's."""
        out = []
        for name in sorted(os.listdir(self.path)):
            path = os.path.join(self.path, name)
            if not name.startswith(PRIVATE) or path == self.work:
                continue
            try:
                st, mark = os.lstat(path), os.lstat(os.path.join(path, MARK))
            except OSError:
                continue
            if stat.S_ISDIR(st.st_mode) and stat.S_ISREG(mark.st_mode) and \
                    st.st_uid == os.getuid():
                out.append(path)
        return out

    def entries(self):
        """The names in OUTDIR but this sweep's private directory and those
        of killed sweeps."""
        stale = {os.path.basename(p) for p in self.stale()}
        return sorted(n for n in os.listdir(self.path)
                      if os.path.join(self.path, n) != self.work and n not in stale)

    def occupied(self, names, recorded=(), under=()):
        """The first of `names` (relative to OUTDIR) that is there but not
        among `recorded`, and of the kept samples' names in the directories
        `under`; None when there is none."""
        recorded = set(recorded)
        for name in names:
            if name not in recorded and os.path.lexists(os.path.join(self.path, name)):
                return name
        for d in under:
            path = os.path.join(self.path, d)
            if not os.path.lexists(path):
                continue
            if not os.path.isdir(path) or os.path.islink(path):
                return d if d not in recorded else None
            for name in sorted(os.listdir(path)):
                if SAMPLES_FILE.fullmatch(name) and os.path.join(d, name) not in recorded:
                    return os.path.join(d, name)
        return None

    def clear_stale(self, note):
        """Removes what killed sweeps left: each one's scratch directories
        its ledger lists, then its private directory; note(line) names each."""
        for private in self.stale():
            for path in scratch.left_by(private):
                shutil.rmtree(path, ignore_errors=True)
                note("removed %s, a scratch directory of a sweep that was killed" % path)
            shutil.rmtree(private, ignore_errors=True)
            note("removed %s, the private directory of a sweep that was killed" % private)

    # ---- writing into OUTDIR

    def write_whole(self, name, data):
        """Writes OUTDIR/name whole: into the private directory, then moved
        in place, so that an interruption never leaves half a file."""
        if isinstance(data, str):
            # Bytes of paths that are not UTF-8 are written as \xNN.
            data = data.encode("utf-8", "surrogateescape").decode(
                "utf-8", "backslashreplace").encode("utf-8", "backslashreplace")
        fd, tmp = tempfile.mkstemp(dir=self.work)
        try:
            # As an ordinary new file: 0666 less the umask, not mkstemp's 0600.
            os.fchmod(fd, 0o666 & ~current_umask())
            with os.fdopen(fd, "wb") as f:
                f.write(data)
            self._put(tmp, name)
        except BaseException:
            if os.path.exists(tmp):
                os.remove(tmp)
            raise

    def place(self, tmp, name):
        """Moves a finished file from the private directory to OUTDIR/name."""
        dest = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        self._put(tmp, name)
        if name not in self.placed:
            self.placed.append(name)

    def _put(self, tmp, name):
        """tmp moved to OUTDIR/name: over the file this sweep put there
        before, else only where nothing is (Occupied otherwise)."""
        dest = os.path.join(self.path, name)
        if name in self.mine:
            os.replace(tmp, dest)
            return
        try:
            put_new(tmp, dest)
        except FileExistsError:
            raise Occupied("--out %s: %s appeared there meanwhile, a file this sweep did not "
                           "write: left as it is" % (self.path, name))
        self.mine.add(name)

    def remove_recorded(self, names):
        """Removes the files an earlier sweep recorded (names relative to
        OUTDIR), then the directories under OUTDIR they leave empty."""
        dirs = set()
        for name in names:
            path = os.path.join(self.path, name)
            if os.path.isfile(path) or os.path.islink(path):
                os.remove(path)
            d = os.path.dirname(name)
            while d:
                dirs.add(d)
                d = os.path.dirname(d)
        for d in sorted(dirs, key=len, reverse=True):
            try:
                os.rmdir(os.path.join(self.path, d))
            except OSError:
                pass


def put_new(tmp, dest):
    """Moves tmp to dest only where nothing is: FileExistsError when
    something is (a file, a link, a directory), never replacing it."""
    try:
        os.link(tmp, dest)
    except FileExistsError:
        raise
    except OSError as e:
        if e.errno not in (errno.EPERM, errno.EOPNOTSUPP, errno.EXDEV, errno.EMLINK):
            raise
        # No hard links here: claim the name, then replace the claim.
        os.close(os.open(dest, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
        os.replace(tmp, dest)
        return
    os.unlink(tmp)


def own_name(name):
    """Whether name, as an earlier sweep recorded it, is a file inside
    OUTDIR: relative, normal, no "..", not the directory itself."""
    return (isinstance(name, str) and name and not os.path.isabs(name)
            and os.path.normpath(name) == name and name.split(os.sep)[0] != ".."
            and "\0" not in name)


def within(top, name):
    """Whether top/name stays inside top once the links among its
    directories are followed (the file itself may be a link: that is
    removed, not what it points to)."""
    real_top = os.path.realpath(top)
    parent = os.path.realpath(os.path.join(top, os.path.dirname(name)))
    return parent == real_top or parent.startswith(real_top.rstrip(os.sep) + os.sep)


def earlier_files(doc, results_path):
    """The files an earlier sweep's Results say it wrote: its "files" list,
    or for results from before that list, results.json, summary.md and its
    runs' samples."""
    if doc.files is not None:
        names = doc.files
    else:
        names = [RESULTS, "summary.md"] + [r.samples for r in doc.runs
                                           if isinstance(r.samples, str)]
    return own_files(names, results_path)


def own_files(names, record_path):
    """The names a record (results.json, compare.json) lists as the files
    its command wrote, each checked to be a file inside its directory, the
    record itself among them."""
    if not isinstance(names, list):
        raise SweepError("%s: \"files\" is not a list of names" % shown(record_path))
    top = os.path.dirname(record_path) or "."
    for name in names:
        if not own_name(name) or not within(top, name):
            raise SweepError("%s: lists %s as its own, which is not a file inside %s" % (
                record_path, name if isinstance(name, str) else repr(name),
                os.path.dirname(record_path) or "."))
    record = os.path.basename(record_path)
    return names if record in names else names + [record]


def left_as_it_is(e):
    """A record that --force cannot read, said so."""
    return SweepError("--force: %s; left as it is" % e)


def recorded_files(path):
    """The files a compare.json (a JSON object with "files") lists."""
    try:
        doc = json.loads(read_capped(path).decode("utf-8"))
    except SweepError as e:
        raise left_as_it_is(e)
    except (UnicodeDecodeError, ValueError, RecursionError) as e:
        raise left_as_it_is("%s: not a record of the files written (%s)" % (shown(path),
                                                                            shown(e)))
    if not isinstance(doc, dict):
        raise left_as_it_is("%s: not a record of the files written" % shown(path))
    return own_files(doc.get("files"), path)


def prepare(out, force, record, load, names, under=(), what="sweep"):
    """The files the earlier command recorded in OUTDIR/record (by
    load(path)), for this one to remove before it writes; [] when there is
    none. Refused, in one line (SweepError): a record there without force,
    one that cannot be read, any other file there without force, and with
    force a file among `names` (or kept samples under the directories
    `under`) that this command would write and no earlier one recorded."""
    path = os.path.join(out.path, record)
    recorded = []
    if os.path.lexists(path):
        if not force:
            raise SweepError("--out %s: holds an earlier %s's %s; give --force to replace that "
                             "%s, or choose another --out" % (out.path, what, record, what))
        recorded = load(path)
    else:
        there = out.entries()
        if there and not force:
            raise SweepError("--out %s: holds files no %s recorded as its own (%s); give "
                             "--force to write beside them, never over them, or choose a new "
                             "or empty --out" % (out.path, what, ", ".join(there[:3]) + (
                                 ", ..." if len(there) > 3 else "")))
    taken = out.occupied(names, recorded, under)
    if taken:
        raise SweepError("--out %s: holds %s, which no earlier %s recorded as its own: not "
                         "overwritten; move it, or choose another --out" % (out.path, taken, what))
    return recorded
