"""The kinds of run a sweep makes, each one implementation of the Kind
interface (base): timed, counted and concurrent. A kind is chosen here,
once: from a sweep's arguments, or from the context of a results file."""

from ..errors import SweepError, shown
from ..results import Results, good_common, good_failure, read_results
from .base import Kind
from .concurrent import Concurrent
from .counted import Counted
from .timed import Timed

__all__ = ["Kind", "Concurrent", "Counted", "Timed", "KINDS", "asked", "of_context",
           "of_results", "refuse_mixed", "load_results"]

# Asked in this order: the first whose options are given, timed otherwise.
KINDS = (Concurrent, Counted, Timed)


def asked(args):
    """The kind (its class) the parsed arguments ask for."""
    return next(k for k in KINDS if k.given(args))


def of_context(context):
    """The kind that wrote a results file of this context."""
    return next(k for k in KINDS if k.wrote(context))()


def of_results(doc):
    """The kind of a Results, or of the JSON of one."""
    return of_context(doc.context if hasattr(doc, "context") else doc.get("context", {}))


def refuse_mixed(doc_a, doc_b, name_a, name_b):
    """Two sweeps compare only when both timed or both counted."""
    a, b = of_results(doc_a).measure, of_results(doc_b).measure
    if a != b:
        raise SweepError("%s measured %s and %s measured %s: a timed sweep and a counted one "
                         "do not compare" % (name_a, a, name_b, b))


def load_results(path):
    """The Results of a results.json, or a SweepError of one line saying
    what is wrong with the file: each run's record as its kind writes it."""
    doc = read_results(path)
    kind = of_context(doc["context"])
    for i, r in enumerate(doc["runs"]):
        failed = isinstance(r, dict) and "error" in r
        if not good_common(r) or not (good_failure(r) if failed else kind.good_record(r)):
            raise SweepError("%s: run %d is not a wrenmill run record" % (shown(path), i))
        problem = None if failed else kind.record_problem(r)
        if problem:
            raise SweepError("%s: run %d %s" % (shown(path), i, problem))
    return Results.from_json(doc)
