"""The data's shape as variant axes beside binary, flavour and settings:
the keys the workloads draw (--keys), the items' payload (--value-bytes)
and cold starts (--cold), with the draws' seed (--key-seed). Each value is
passed on as typed and judged by the binaries (check), as every run's
options are. A variant of a sweep given any of them carries its
Shape as a fourth member: (binary, flavour, settings, Shape)."""

import argparse
import dataclasses
from typing import Optional

from .errors import SweepError, shown

MAX_SEED = 2 ** 64 - 1       # --key-seed: 0 to this
DEFAULT_MAX_LENGTH = 1000000000  # SQLite's SQLITE_MAX_LENGTH when a build names none
ROW_BESIDE_PAYLOAD = 64      # what wrenmill keeps of that length for the rest of a row
NAMES = ("keys", "key_seed", "value_bytes", "cold")  # the options, by their argparse names
SEQUENCE = "sequence"        # the keys whose draws have fixed seeds
# What a workload object (of a --check document, or of a run's record) says
# the keys are, and the payload's sizes: what tells two spellings apart.
KEYS_MEMBERS = ("keys", "theta", "hotspot")


def sizes(text):
    """(B1, B2) of a --value-bytes value the binary took, B or B1-B2 in
    digits; a ValueError for any other text."""
    low, dash, high = text.partition("-")
    if not low.isdigit() or not low.isascii() or (dash and not (high.isdigit() and
                                                                high.isascii())):
        raise ValueError("not B or B1-B2, whole numbers of bytes")
    b1 = int(low)
    b2 = int(high) if dash else b1
    if b1 > b2:
        raise ValueError("B1 must not be above B2")
    return (b1, b2)


@dataclasses.dataclass(frozen=True)
class Shape:
    """The data's shape of one variant, each value as typed; None where its
    axis was not given (or, for cold, where the flavour has no store to
    drop from the page cache)."""
    keys: Optional[str] = None
    value_bytes: Optional[str] = None
    cold: Optional[bool] = None
    key_seed: Optional[str] = None  # the draws' seed, for keys other than the sequence

    def options(self):
        """The child's options for this shape, before its flavour."""
        out = []
        if self.keys is not None:
            out += ["--keys", self.keys]
        if self.key_seed is not None:
            out += ["--key-seed", self.key_seed]
        if self.value_bytes is not None:
            out += ["--value-bytes", self.value_bytes]
        if self.cold:
            out.append("--cold")
        return out

    def parts(self):
        """What its label says: ["keys zipfian", "100 B", "cold"]."""
        out = []
        if self.keys is not None:
            out.append("keys " + self.keys)
        if self.value_bytes is not None:
            out.append(self.value_bytes + " B")
        if self.cold is not None:
            out.append("cold" if self.cold else "warm")
        return out

    def text(self):
        return ", ".join(self.parts())

    def key(self):
        """The shape as typed, for telling it apart where no binary read it."""
        return (self.keys, self.value_bytes, bool(self.cold), self.key_seed)

    def size(self):
        """The payload's mean size in bytes, None without one."""
        return None if self.value_bytes is None else sum(sizes(self.value_bytes)) / 2

    def without_size(self):
        return dataclasses.replace(self, value_bytes=None)

    def to_json(self):
        return {"keys": self.keys, "value_bytes": self.value_bytes, "cold": self.cold,
                "key_seed": self.key_seed}

    @classmethod
    def from_json(cls, d):
        return cls(keys=d["keys"], value_bytes=d["value_bytes"], cold=d["cold"],
                   key_seed=d["key_seed"])


def good_json(d):
    """Whether d is a Shape as results.json records it, its values ones
    the sweep takes."""
    if not (isinstance(d, dict) and set(d) == {"keys", "value_bytes", "cold", "key_seed"}):
        return False
    texts = all(d[k] is None or isinstance(d[k], str) for k in ("keys", "value_bytes", "key_seed"))
    return texts and (d["cold"] is None or isinstance(d["cold"], bool))


def variant_json(variant):
    """A variant as results.json lists it: [binary, flavour, settings] and
    its shape's object when it has one."""
    return list(variant[:3]) + [variant[3].to_json()] if len(variant) > 3 else list(variant)


def variant_of_json(v):
    """The variant of a listed one (variant_json), a tuple."""
    return tuple(v[:3]) + ((Shape.from_json(v[3]),) if len(v) > 3 else ())


def shape_of(variant):
    return variant[3] if len(variant) > 3 else None


# ---- the command line

def _items(text):
    return [t.strip() for t in text.split(",") if t.strip()]


def _list_of(option):
    """A comma-separated list of items, each judged by the binaries."""
    def read(text):
        items = _items(text)
        if not items:
            raise argparse.ArgumentTypeError("%s %s: no item" % (option, shown(text)))
        return items
    return read


def _cold(text):
    words = {"off": False, "on": True}
    items = _items(text)
    if not items or any(t not in words for t in items):
        raise argparse.ArgumentTypeError("--cold %s: on, off or off,on" % shown(text))
    return [words[t] for t in items]


def _seed(text):
    if not (text.isascii() and text.isdigit() and int(text) <= MAX_SEED):
        raise argparse.ArgumentTypeError("--key-seed %s: not a whole number from 0 to %d"
                                         % (shown(text), MAX_SEED))
    return text


def add_options(p):
    g = p.add_argument_group(
        "the data's shape (variant axes, as --settings is one)",
        "With any of these, each run's record keeps the engine's and the process's counters "
        "per workload, and the summary shows the page cache's hit ratio and the bytes read "
        "per operation beside each throughput.")
    g.add_argument("--keys", type=_list_of("--keys"), metavar="LIST",
                   help="key distributions, comma-separated, an axis: sequence, uniform, "
                   "zipfian[:THETA], latest, hotspot[:FRACTION:SHARE] (default: wrenmill's "
                   "fixed sequence)")
    g.add_argument("--key-seed", type=_seed, metavar="S",
                   help="the seed of the keys' draws, passed to every run whose keys are not "
                   "the sequence, or whose clients draw a preset --mix's own keys "
                   "(default: wrenmill's)")
    g.add_argument("--value-bytes", type=_list_of("--value-bytes"), metavar="LIST",
                   help="payload sizes B or B1-B2 in bytes, comma-separated, an axis: every "
                   "item gets a payload BLOB (default: none, the schema without it)")
    g.add_argument("--cold", nargs="?", const=[True], type=_cold, metavar="off,on",
                   help="start each durable run's workloads (a concurrent run's workers) with "
                   "the store out of the OS page cache; --cold off,on runs both as an axis "
                   "(default: off)")


@dataclasses.dataclass
class Axes:
    """The data's shape axes of a sweep, as the command line gave them."""
    keys: Optional[list] = None          # --keys items, as typed
    value_bytes: Optional[list] = None   # --value-bytes items, as typed
    cold: Optional[list] = None          # [False], [True] or both
    key_seed: Optional[str] = None       # --key-seed as typed

    def shapes(self, flavour):
        """Every Shape of a variant of this flavour, in axis order: keys,
        then value size, then cold; a store in memory is never cold."""
        seed = self.key_seed
        out = []
        for k in self.keys or [None]:
            s = seed if k is not None and k != SEQUENCE else None
            for b in self.value_bytes or [None]:
                for c in (self.cold or [None]) if flavour == "durable" else [None]:
                    shape = Shape(keys=k, value_bytes=b, cold=c, key_seed=s)
                    if shape not in out:
                        out.append(shape)
        return out

    def cross(self, variants):
        """(binary, flavour, settings, Shape) of every variant and shape."""
        return [v + (s,) for v in variants for s in self.shapes(v[1])]

    def check_engines(self, engines):
        """A SweepError for a payload above what a binary's engine holds
        ({binary: its answers}, their compile options naming MAX_LENGTH)."""
        for binary, engine in engines.items():
            limit = max_length(engine.get("compile_options") or []) - ROW_BESIDE_PAYLOAD
            for item in self.value_bytes or []:
                if sizes(item)[1] > limit:
                    raise SweepError("--value-bytes %s: above the limit of %d bytes for a "
                                     "payload of %s (%s)" % (shown(item), max(limit, 0),
                                                             shown(binary), engine["engine"]))

    def to_json(self):
        return {"keys": self.keys, "value_bytes": self.value_bytes, "cold": self.cold,
                "key_seed": self.key_seed}


def max_length(options):
    """The length limit a build's compile options name, or SQLite's default."""
    for o in options:
        if o.startswith("MAX_LENGTH=") and o[11:].isdigit():
            return int(o[11:])
    return DEFAULT_MAX_LENGTH


def axes_from_args(p, args, noise=False):
    """The Axes of the arguments, None when no shape option is given; or
    exit 2 through p.error with one line."""
    if all(getattr(args, n) is None for n in NAMES):
        return None
    axes = Axes(keys=args.keys, value_bytes=args.value_bytes, cold=args.cold,
                key_seed=args.key_seed)
    twice = [c for i, c in enumerate(axes.cold or []) if c in axes.cold[:i]]
    if twice:
        p.error("--cold %s: given twice" % ("on" if twice[0] else "off"))
    # A preset mix draws its own keys, from the seed, unless --keys chose them.
    from .kinds.concurrent.load import MIX_PRESETS
    presets = axes.keys is None and any(m in MIX_PRESETS for group in getattr(args, "mix", None)
                                        or [] for m in group)
    if axes.key_seed is not None and not presets and all(
            k == SEQUENCE for k in axes.keys or []):
        p.error("--key-seed needs --keys other than sequence, or a preset --mix: the key "
                "sequence has its fixed seeds")
    if axes.cold and True in axes.cold and "durable" not in args.flavours:
        p.error("--cold: drops a durable store's pages from the OS page cache; --flavours %s "
                "has no durable store" % ",".join(args.flavours))
    if noise:
        for option, items in (("--keys", axes.keys), ("--value-bytes", axes.value_bytes),
                              ("--cold", axes.cold)):
            if items and len(items) > 1:
                p.error("%s: noise runs the binary against its copy on one shape of data; "
                        "give one value" % option)
    return axes


def same_items(axes, workload_of):
    """A SweepError for a --keys or --value-bytes item that asks for what an
    earlier one does, however spelled ("--keys zipfian:0.99: the same as
    zipfian"), as the binary read them: workload_of(option, item) is the
    workload object of a --check of a run with that item."""
    for option, items, members in (("--keys", axes.keys, KEYS_MEMBERS),
                                   ("--value-bytes", axes.value_bytes, ("value_bytes",))):
        seen = {}
        for item in items or []:
            w = workload_of(option, item) or {}
            key = tuple(repr(w.get(m)) for m in members)
            if key in seen:
                raise SweepError("%s %s: the same as %s" % (option, shown(item),
                                                            shown(seen[key])))
            seen[key] = item


def several(args):
    """Whether the shape options give some flavour more than one variant."""
    axes = Axes(keys=args.keys, value_bytes=args.value_bytes, cold=args.cold)
    return any(len(axes.shapes(f)) > 1 for f in args.flavours)
