"""OUTDIR, where a sweep's results go: one sweep at a time, an earlier
sweep's results replaced only when asked (and then only the files it
recorded as its own), temporary files in a private directory inside it.

Path of a sweep: arguments (cli) -> configuration (config) -> runs
(running) -> results (results, written here whole) -> statistics (figures,
stats) -> reports (markdown, charts)."""

import fcntl
import os
import shutil
import tempfile

from .errors import SweepError, shown
from .results import RESULTS
from .stopping import signals_held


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
            self.work = tempfile.mkdtemp(prefix=".wrenmill-sweep-", dir=self.path)
        except OSError as e:
            self.close()
            raise SweepError("--out %s: cannot write there: %s" % (self.path, e.strerror or e))
        return self

    def close(self):
        with signals_held():
            self._close()

    def _close(self):
        if self.work:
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
            os.replace(tmp, os.path.join(self.path, name))
        except BaseException:
            if os.path.exists(tmp):
                os.remove(tmp)
            raise

    def place(self, tmp, name):
        """Moves a finished file from the private directory to OUTDIR/name."""
        dest = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        os.replace(tmp, dest)
        if name not in self.placed:
            self.placed.append(name)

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
        if not isinstance(names, list):
            raise SweepError("%s: \"files\" is not a list of names" % shown(results_path))
    else:
        names = [RESULTS, "summary.md"] + [r.samples for r in doc.runs
                                           if isinstance(r.samples, str)]
    top = os.path.dirname(results_path) or "."
    for name in names:
        if not own_name(name) or not within(top, name):
            raise SweepError("%s: lists %s as its own, which is not a file inside %s" % (
                results_path, name if isinstance(name, str) else repr(name),
                os.path.dirname(results_path) or "."))
    if RESULTS not in names:
        names = names + [RESULTS]
    return names
