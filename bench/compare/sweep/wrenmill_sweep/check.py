"""The binary, the one judge of its rules: before any run, each binary is
asked once for each distinct run of the plan (its options, flavour, N
and WRENMILL_ variables) with `wrenmill --check`, which reads and checks
all that run would and creates nothing. A refusal is the binary's own
line, said by the sweep in one line naming the binary and the run; a
binary that cannot answer --check (an older build) is refused by name.
The answer, the normalised run, is what the sweep reads the run's
document against: the workloads' names and operation counts, the data's
shape, the load."""

import json
import os

from . import scratch
from .child import run_child
from .errors import SweepError, quoted, shown
from .stopping import signals_held

# The members of a --check document.
KEYS = ("flavour", "n", "dir", "settings", "workload", "load", "workloads")
WAIT = 30  # seconds a --check may take: it runs nothing
REFUSAL = "wrenmill: "  # how the binary's refusal lines begin


def own_environment():
    """The sweep's environment without its WRENMILL_ variables: a run (and
    its --check) gets those the sweep sets for it and no other."""
    return {k: v for k, v in os.environ.items() if not k.startswith("WRENMILL_")}


def run_words(options, flavour, n):
    """What a run is asked, after the binary and before its directory."""
    return tuple(options) + (flavour, str(n))


def _first_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return shown(lines[0]) if lines else None


def good_document(doc):
    """Whether an answer is a --check document: one object with its members,
    its workloads a list of named operation counts (null for a role that
    runs for a time)."""
    if not (isinstance(doc, dict) and all(k in doc for k in KEYS)):
        return False
    w = doc["workloads"]

    def count(v):
        return v is None or (isinstance(v, int) and not isinstance(v, bool) and v >= 0)
    return isinstance(w, list) and bool(w) and all(
        isinstance(x, dict) and isinstance(x.get("name"), str) and count(x.get("operations"))
        for x in w)


class Checks:
    """The --check answers of a sweep's runs, each asked once: {(binary,
    run words, WRENMILL_ variables): document}. Durable runs are checked
    against one empty scratch directory under --dir, as each run gets a
    fresh one; a run that keeps samples against a samples path in a
    private directory, as its run's is."""

    def __init__(self, store_dir):
        self.store_dir = store_dir   # --dir, where the durable checks' directory goes
        self.docs = {}
        self._store = self._samples = None

    def key(self, binary, words, env):
        variables = sorted((k, v) for k, v in env.items() if k.startswith("WRENMILL_"))
        return (binary, tuple(words), tuple(variables))

    def of(self, binary, words, env, item=None):
        """The document of a run (asked now when it was not yet); `item`
        the --settings item whose text its WRENMILL_SETTINGS is."""
        key = self.key(binary, words, env)
        if key not in self.docs:
            self.docs[key] = self._ask(binary, list(words), env, item)
        return self.docs[key]

    def _ask(self, binary, words, env, item):
        extra = []
        if "durable" in words[-2:-1]:
            if self._store is None:
                try:
                    self._store = scratch.make("wrenmill-check-", self.store_dir)
                except OSError as e:
                    raise SweepError("--dir %s: cannot write there: %s" % (
                        self.store_dir, e.strerror or e))
            extra = [self._store]
        if "WRENMILL_SAMPLES" in env:
            if self._samples is None:
                self._samples = scratch.make("wrenmill-check-samples-")
            env = dict(env, WRENMILL_SAMPLES=os.path.join(self._samples, "samples.csv"))
        shown_run = " ".join(shown(w) for w in [binary, "--check"] + words)
        try:
            out = run_child([binary, "--check"] + words + extra, env=env, timeout=WAIT)
        except OSError as e:
            raise SweepError("cannot run %s: %s" % (shown(binary), e.strerror or e))
        if out.timed_out:
            raise SweepError("%s did not answer in %d s" % (shown_run, WAIT))
        said = _first_line(out.err)
        if out.status == 0:
            try:
                doc = json.loads(out.out)
            except ValueError:
                doc = None
            if good_document(doc):
                return doc
            raise SweepError(older(binary, _first_line(out.out) or said))
        # A refusal is the run's own line, "wrenmill: ...", and nothing on
        # standard output; a usage line, or --check named as unknown, is a
        # build from before --check.
        if said is None or not said.startswith(REFUSAL) or '"--check"' in out.err or \
                out.out.strip():
            unknown = [line for line in out.err.splitlines() if '"--check"' in line]
            raise SweepError(older(binary, shown(unknown[0]) if unknown else
                                   said or _first_line(out.out)))
        if item is not None and said.startswith(REFUSAL + "WRENMILL_SETTINGS"):
            raise SweepError("--settings item %s: %s" % (quoted(item), said))
        asked = ["%s=%s" % (k, env[k]) for k in sorted(env) if k.startswith("WRENMILL_") and
                 k != "WRENMILL_SAMPLES"] + words
        raise SweepError("%s refuses %s: %s" % (shown(binary), " ".join(
            shown(w) for w in asked), said))

    def close(self):
        with signals_held():
            for d in (self._store, self._samples):
                if d:
                    scratch.remove(d)
        self._store = self._samples = None


def older(binary, said):
    """The line for a binary that cannot answer --check."""
    return "--binary %s cannot answer --check, so it cannot judge this sweep's runs: an older " \
        "build? (it said: %s)" % (shown(binary), said or "nothing")


def workload_names(doc):
    """The names of a --check document's workloads, in order."""
    return [w["name"] for w in doc["workloads"]]
