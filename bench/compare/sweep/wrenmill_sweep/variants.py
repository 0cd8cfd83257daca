"""The variants of a sweep (binary, flavour, settings) and what every kind's
figures share: their order and names, the repetitions each ran, each
variant beside the first of its flavour, and the variants of two sweeps
paired for a comparison."""

import dataclasses
import json
import os

from .errors import plural
from .results import DEFAULT_SETTINGS, good_in_force
from .settings import settings_key
from .shape import shape_of, variant_of_json


def variants(runs):
    """The variants of the runs, in order of first appearance."""
    seen = []
    for r in runs:
        if r.variant not in seen:
            seen.append(r.variant)
    return seen


def ordered_variants(doc):
    """The variants with finished runs, in the plan's order (binary,
    flavour, settings) as the context lists them, then any others."""
    listed = [variant_of_json(v) for v in doc.context.get("variants") or []]
    present = variants(doc.finished())
    return [v for v in listed if v in present] + [v for v in present if v not in listed]


def _recorded_in_force(doc):
    """{variant: [its runs' in_force]}, made once for the runs recorded so
    far: every label of a summary or chart asks."""
    made = getattr(doc, "_in_force", None)
    if made is None or made[0] != len(doc.runs):
        by = {}
        for r in doc.runs:
            if r.in_force:
                by.setdefault(r.variant, []).append(r.in_force)
        made = (len(doc.runs), by)
        doc._in_force = made
    return made[1]


def in_force(variant, doc):
    """The journal mode and synchronous level the variant's runs had, as
    their stores read them back: "DELETE/NORMAL" ("WAL/FULL or DELETE/FULL"
    should runs differ); before any run, what the settings check's store
    read back; None when neither recorded them."""
    checked = doc.context.get("in_force")
    checked = checked.get(variant[0]) if isinstance(checked, dict) else None
    checked = checked.get(variant[2] or DEFAULT_SETTINGS) if isinstance(checked, dict) else None
    seen = []
    for f in _recorded_in_force(doc).get(variant) or [checked]:
        if good_in_force(f) and f:
            text = "%s/%s" % (f["journal_mode"], f["synchronous"])
            if text not in seen:
                seen.append(text)
    return " or ".join(seen) or None


def label(variant, doc, forced=None):
    """A readable name: the engine's name, the flavour and, for durable
    runs, the settings item: "SQLite 3.51.2, durable WAL/NORMAL", followed
    by the journal mode and synchronous level in force when the item does
    not say them as JOURNAL/SYNC: "durable _synchronous=NORMAL (in force:
    DELETE/NORMAL)"; then the data's shape, when given: ", keys zipfian,
    100 B, cold"."""
    binary, flavour, settings = variant[:3]
    shape = shape_of(variant)
    if forced is None and flavour == "durable":
        forced = in_force(variant, doc)
    if shape is not None and shape.parts():
        return label(variant[:3], doc, forced) + ", " + shape.text()
    engines = doc.context.get("engines") or {}
    if binary in engines:
        engine = engines[binary].get("name") or "SQLite " + engines[binary]["sqlite"]
    elif binary is None:
        engine = "SQLite " + doc.context.get("sqlite", "?")
    else:
        engine = os.path.basename(binary)
    if flavour == "durable":
        item = settings or DEFAULT_SETTINGS
        if forced and forced != item.upper():
            item += " (in force: %s)" % forced
        return "%s, durable %s" % (engine, item)
    return "%s, %s" % (engine, flavour)


def counts(doc):
    """{(variant, n): finished repetitions}."""
    out = {}
    for r in doc.finished():
        out[(r.variant, r.n)] = out.get((r.variant, r.n), 0) + 1
    return out


def repetitions(doc):
    """The fewest finished repetitions of any variant and N."""
    c = counts(doc)
    return min(c.values()) if c else 0


def repetitions_text(doc):
    """ "5 repetitions" when every variant and N ran the planned count, else
    what did: "2 of 5 planned repetitions", "1 to 2 of 5 planned ..."."""
    planned = doc.context.get("repeat", 0)
    c = counts(doc)
    lo, hi = (min(c.values()), max(c.values())) if c else (0, 0)
    if lo == hi == planned:
        return plural(planned, "repetition")
    done = "%d" % lo if lo == hi else "%d to %d" % (lo, hi)
    return "%s of %s" % (done, plural(planned, "planned repetition"))


@dataclasses.dataclass
class RatioRow:
    flavour: str
    n: int
    variant: tuple                # (binary, flavour, settings)
    cells: dict                   # {phase: Ratio}


def variants_beside_base(doc, summary):
    """(flavour, n, base, variant) for every flavour and N of `summary` (keyed
    by (variant, n)) that has more than one variant: each of its variants in
    plan order, the first one included, beside that first one, the base."""
    order = ordered_variants(doc)
    for flavour in ("ram", "durable"):
        of_flavour = [v for v in order if v[1] == flavour]
        for n in sorted({n for (v, n) in summary if v in of_flavour}):
            present = [v for v in of_flavour if (v, n) in summary]
            if len(present) < 2:
                continue
            for v in present:
                yield flavour, n, present[0], v


def compared_variants(doc):
    """[(flavour, n, base, variant)]: every variant after the first of its
    flavour, at every N both ran, in the plan's order."""
    order = ordered_variants(doc)
    present = set(counts(doc))
    out = []
    for flavour in ("ram", "durable"):
        of_flavour = [v for v in order if v[1] == flavour]
        for n in sorted({n for (v, n) in present if v in of_flavour}):
            here = [v for v in of_flavour if (v, n) in present]
            out += [(flavour, n, here[0], v) for v in here[1:]]
    return out


def engine_of(doc, variant):
    """(identity line, compile options) of the engine a variant ran, as
    its results recorded it; older results name the version alone."""
    c = doc.context
    e = (c.get("engines") or {}).get(variant[0])
    if e:
        return e.get("engine"), tuple(e.get("compile_options") or ())
    engine = c.get("engine") or ("SQLite " + c["sqlite"] if c.get("sqlite") else None)
    return engine, tuple(c.get("compile_options") or ())


def engine_name(doc, variant):
    """The engine part of a variant's label: "SQLite 3.51.2"."""
    return label(variant, doc).split(", ")[0]


def _settings(variant):
    return variant[2] or (DEFAULT_SETTINGS if variant[1] == "durable" else None)


def _settings_key(variant):
    """What a variant's settings set, however its item spelled them."""
    s = _settings(variant)
    return None if s is None else settings_key(s)


def _shape_key(doc, variant):
    """What a variant's data's shape asks for, however spelled: the workload
    its runs' binary read (zipfian and zipfian:0.99 are one), or the shape
    as typed where no run says; None without one."""
    shape = shape_of(variant)
    if shape is None:
        return None
    read = next((r.workload for r in doc.runs if r.workload and r.variant == variant), None)
    return ("read", json.dumps(read, sort_keys=True)) if read else shape.key()


def _shape_text(variant):
    shape = shape_of(variant)
    if shape is None:
        return "none"
    parts = shape.parts() + ([] if shape.key_seed is None else ["key seed " + shape.key_seed])
    return " ".join(parts) or "none"


def pair_variants(a, b):
    """([(variant of A, variant of B)], [A's unpaired], [B's unpaired]):
    per flavour, a variant is paired with the other sweep's variant of the
    same engine, settings and data's shape (however spelled), and the rest
    in the sweeps' order."""
    oa, ob = ordered_variants(a), ordered_variants(b)

    def key(doc, v):
        return engine_of(doc, v), v[1], _settings_key(v), _shape_key(doc, v)
    pairs, rest_a, rest_b = [], [], list(ob)
    for va in oa:
        vb = next((v for v in rest_b if key(b, v) == key(a, va)), None)
        if vb is None:
            rest_a.append(va)
        else:
            pairs.append((va, vb))
            rest_b.remove(vb)
    only_a = []
    for va in rest_a:
        vb = next((v for v in rest_b if v[1] == va[1]), None)
        if vb is None:
            only_a.append(va)
        else:
            pairs.append((va, vb))
            rest_b.remove(vb)
    order = {v: i for i, v in enumerate(oa)}
    pairs.sort(key=lambda p: ({"ram": 0, "durable": 1}.get(p[0][1], 2), order[p[0]]))
    return pairs, only_a, rest_b


def differences(a, b, va, vb, n):
    """What differs between variant va of A and vb of B at N, besides the
    figures: ["engines: A ..., B ...", "settings: ...", "repetitions: ..."]."""
    out = []
    if engine_of(a, va) != engine_of(b, vb):
        na, nb = engine_name(a, va), engine_name(b, vb)
        out.append("engines: A %s, B %s" % (na, nb) if na != nb else
                   "engines: same version, other build")
    if _settings_key(va) != _settings_key(vb):
        out.append("settings: A %s, B %s" % (_settings(va), _settings(vb)))
    if _shape_key(a, va) != _shape_key(b, vb):
        out.append("data: A %s, B %s" % (_shape_text(va), _shape_text(vb)))
    ka, kb = counts(a).get((va, n), 0), counts(b).get((vb, n), 0)
    if ka != kb:
        out.append("repetitions: A %d, B %d" % (ka, kb))
    return out


def compared_pairs(a, b):
    """([(variant of A, variant of B, N, differs)], [lines]): every pair of
    variants (pair_variants) at every N both ran, with what differs besides
    the figures (differences); and the lines saying what is in one sweep
    only, every kind's comparison walking the same pairs."""
    ca, cb = counts(a), counts(b)
    pairs, only_a, only_b = pair_variants(a, b)
    out, unpaired = [], []
    for va, vb in pairs:
        na = {n for (v, n) in ca if v == va}
        nb = {n for (v, n) in cb if v == vb}
        out += [(va, vb, n, differences(a, b, va, vb, n)) for n in sorted(na & nb)]
        for side, v, doc, ns in (("A", va, a, na - nb), ("B", vb, b, nb - na)):
            for n in sorted(ns):
                unpaired.append("N = %d of %s is only in %s." % (n, label(v, doc), side))
    for side, vs, doc in (("A", only_a, a), ("B", only_b, b)):
        for v in vs:
            unpaired.append("%s is only in %s." % (label(v, doc), side))
    return out, unpaired
