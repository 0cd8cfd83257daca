"""summary.md and compare.md of counted sweeps, written from their
figures: instructions per operation of each workload, exact, in place of
the clock's centres and intervals."""

from ...markdown import context_lines, squeezed, stopped_lines, whole, workload_lines
from ...variants import label, ordered_variants
from .callgrind import DURABLE_NOTE
from .figures import add_ups, count_keys, count_ratios, count_summary, largest_difference


HEADS = {"instructions_per_op": "instructions/op", "d1_misses_per_op": "D1 misses/op",
         "ll_misses_per_op": "LL misses/op", "i1_misses_per_op": "I1 misses/op"}


def durable_note(*docs):
    """The sentence on durable counts, when any of the sweeps ran durable."""
    if any(v[1] == "durable" for d in docs for v in ordered_variants(d)):
        return ["**Note: %s.**" % (DURABLE_NOTE[0].upper() + DURABLE_NOTE[1:]), ""]
    return []


def _per_op(s, key="instructions_per_op"):
    """A spread of counts per operation: instructions as whole numbers
    ("2,300", or with repetitions that differ "2,300 (2,299 to 2,301)"),
    cache misses to a tenth ("12.5"); "-" for no operation."""
    if s is None:
        return "-"
    f = whole if key == "instructions_per_op" else (lambda v: "%.1f" % v)
    if s["min"] == s["max"]:
        return f(s["centre"])
    return "%s (%s to %s)" % (f(s["centre"]), f(s["min"]), f(s["max"]))


def _ratio(c):
    if c.ratio is None:
        return "-"
    return "%.4f %s" % (c.ratio, "exact" if c.exact else
                        "[%.4f-%.4f]" % c.pairs if c.pairs else "")


def repeat_line(doc):
    """What the repetitions show: one is enough, or how far they lie apart."""
    widest = largest_difference(doc)
    if widest is None:
        return "Counts repeat from run to run, so one repetition is enough."
    if widest == 0:
        return ("Counts repeat from run to run, so one repetition is enough: here the "
                "repetitions of each variant, N and workload counted the same instructions.")
    return ("Counts repeat from run to run: the repetitions of each variant, N and workload "
            "agree within %.4f%%." % (100 * widest))


def summary_markdown(doc):
    keys = count_keys(doc)
    summary = count_summary(doc)
    out = ["# wrenmill sweep: instructions", ""] + context_lines(doc) + [""]
    out += stopped_lines(doc)
    out += durable_note(doc)
    out += ["Instructions per operation of each workload's timed loop, counted by callgrind "
            "(valgrind), exact. " + repeat_line(doc) +
            (" Cache misses are callgrind's simulation, per operation." if len(keys) > 1
             else ""), ""]
    caches = next((r.caches for r in doc.finished() if r.caches), None)
    if caches:
        out += ["Simulated caches: %s." % "; ".join("%s %s" % (k, caches[k])
                                                    for k in sorted(caches)), ""]
    ratios = count_ratios(doc)
    if ratios:
        out += ["## Variants side by side", "",
                "Instructions per operation of each variant over the first variant's, per "
                "flavour and N (below 1: fewer instructions); \"exact\" where every repetition "
                "of both counted the same, else in brackets the lowest and highest ratio of "
                "one repetition's pair.", "",
                "| flavour | N | variant | " + " | ".join(doc.workloads()) + " |",
                "|---|---:|---|" + "---|" * len(doc.workloads())]
        for row in ratios:
            out.append("| %s | %s | %s | %s |" % (row.flavour, whole(row.n), label(row.variant, doc),
                       " | ".join("1 (base)" if _is_base(ratios, row) else _ratio(row.cells[p])
                                  for p in doc.workloads())))
    out += ["", "## Each variant's counts", "",
            "| variant | N | phase | " + " | ".join(HEADS[k] for k in keys) + " |",
            "|---|---:|---|" + "---:|" * len(keys)]
    for (v, n), phases in summary.items():
        for phase in doc.workloads():
            out.append("| %s | %s | %s | %s |" % (label(v, doc), whole(n), phase, " | ".join(
                _per_op(phases[phase][k], k) for k in keys)))
    sums = add_ups(doc)
    if sums:
        out += ["", "## The counts add up", "",
                ("Each run's instructions: its scripts' timed loop (every script's units in "
                 "one loop), and what lies outside it (the init, setup, statement preparation, "
                 "reporting, exit), which together make the process's total as valgrind "
                 "counted it." if doc.context.get("scripts") else
                 "Each run's instructions: its four timed loops, and what lies outside them "
                 "(setup, statement preparation, reporting, exit), which together make the "
                 "process's total as valgrind counted it."), "",
                "| variant | N | timed loops | outside the loops | process total | adds up |",
                "|---|---:|---:|---:|---:|---|"]
        for s in sums:
            out.append("| %s | %s | %s | %s | %s | %s |" % (
                label(s.variant, doc), whole(s.n), whole(s.loops), whole(s.outside), whole(s.total),
                "yes" if s.loops + s.outside == s.total else "no"))
    return "\n".join(squeezed(out)) + "\n"


def _is_base(rows, row):
    """Whether row is the first of its flavour and N: the base."""
    first = next(r for r in rows if r.flavour == row.flavour and r.n == row.n)
    return first is row


def compare_markdown(a, b, rows, differences, unpaired=()):
    keys = [k for k in count_keys(a) if k in count_keys(b)]
    out = ["# wrenmill comparison: instructions", "",
           "A: %s; B: %s." % (context_lines(a)[0], context_lines(b)[0]), ""]
    if differences:
        out += ["**" + " ".join(differences) + "** A change below may be the engine's, "
                "not the workload's.", ""]
    out += workload_lines(a, b)
    out += durable_note(a, b)
    out += ["Instructions per operation of each workload's timed loop, counted by callgrind: "
            "centres (Hodges-Lehmann estimates) over the repetitions; \"exact\" where every "
            "repetition of A and of B "
            "counted the same, else in brackets the lowest and highest ratio of a repetition "
            "of B over one of A. Each row pairs a variant of A with the one of B of the same "
            "engine and settings, else the next of its flavour; the last column says what "
            "differs besides the figures.", ""]
    head = ["flavour", "N", "phase", "instructions/op A", "instructions/op B", "change",
            "B over A"]
    for k in keys[1:]:
        head += [HEADS[k] + " A", HEADS[k] + " B"]
    head += ["variant", "differs"]
    out += ["| " + " | ".join(head) + " |",
            "|---|---:|---|---:|---:|---:|---|" + "---:|" * (2 * len(keys[1:])) + "---|---|"]
    for r in rows:
        ia, ib = r.a["instructions_per_op"], r.b["instructions_per_op"]
        cells = [r.flavour, str(r.n), r.phase, _one(ia), _one(ib),
                 "%+.3f%%" % (100 * (r.ratio.ratio - 1)) if r.ratio.ratio is not None else "-",
                 _ratio(r.ratio)]
        for k in keys[1:]:
            cells += [_one(r.a[k]), _one(r.b[k])]
        cells.append(r.label_a if r.label_a == r.label_b else "A %s; B %s" % (r.label_a,
                                                                              r.label_b))
        cells.append("; ".join(r.differs) or "-")
        out.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    if unpaired:
        out += ["", "Not compared: " + " ".join(unpaired)]
    return "\n".join(out) + "\n"


def _one(v):
    return "-" if v is None else "%.1f" % v
