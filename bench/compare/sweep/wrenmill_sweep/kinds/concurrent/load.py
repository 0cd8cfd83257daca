"""The load a concurrent run offers the store, as axes of a sweep: arrival
rates, how arrivals are spaced, how writers begin, a third role of
clients with its mix, a long reader and a checkpointer; and the interval
the runs record. Each value is read as wrenmill reads it and handed to
the child exactly as typed.

A setting's load is a tuple of (name, text) pairs in ORDER, only those
that apply to it: a rate without its role, --begin, --long-reader and
--checkpointer without writers or clients, the clients' options without clients and
--arrivals without a rate are left out, as --batch is without writers."""

import argparse
import re

# Every load option by its name in a setting and results.json, in the
# order they are crossed and passed on; --scan-length and --interval are
# one value for every run, the others axes.
ORDER = ("clients", "mix", "scan_length", "reader_rate", "writer_rate", "client_rate",
         "arrivals", "begin", "long_reader", "checkpointer", "interval")

# The roles a name needs in a setting, one of them with a count above 0
# (--begin: the writers' transactions or the clients' read-modify-writes;
# --long-reader, --checkpointer: writes, for a log to grow); durable:
# names that need a store on disk.
NEEDS = {"reader_rate": ("readers",), "writer_rate": ("writers",),
         "begin": ("writers", "clients"), "long_reader": ("writers", "clients"),
         "checkpointer": ("writers", "clients"),
         "mix": ("clients",), "scan_length": ("clients",), "client_rate": ("clients",)}
DURABLE = ("long_reader", "checkpointer")
RATES = ("reader_rate", "writer_rate", "client_rate")
OFF = "off"                    # in a list: the run without that option

MAX_WORKERS = 1024             # readers, writers and clients together
MAX_SECONDS = 1000000000      # its limit on seconds
MAX_RATE = 1000000000          # wrenmill's limit on a rate, operations per second
MAX_SCAN = 1000000             # its limit on --scan-length
MIX_TYPES = ("read", "update", "insert", "scan", "rmw")
MIX_PRESETS = ("a", "b", "c", "d", "e", "f")
CHECKPOINT_MODES = ("passive", "full", "restart", "truncate")
ARRIVALS = ("fixed", "poisson")
BEGINS = ("immediate", "deferred")

DECIMAL = re.compile(r"([0-9]*)(?:\.([0-9]*))?")  # wrenmill's numbers: digits, one point


def option(name):
    """ "reader_rate" as the option "--reader-rate"."""
    return "--" + name.replace("_", "-")


def decimal(text, most):
    """The value of a decimal as wrenmill reads rates and seconds: ASCII
    digits with at most one point and at most 9 decimals, above 0 and at
    most `most`; None otherwise."""
    m = DECIMAL.fullmatch(text)
    if not m or not (m.group(1) or m.group(2)) or len(m.group(2) or "") > 9:
        return None
    value = float((m.group(1) or "0") + "." + (m.group(2) or "0"))
    return value if 0 < value <= most else None


def _items(text):
    return [t.strip() for t in text.split(",") if t.strip()]


def _list(text, name, read, ask, off=False):
    """The items of a comma-separated list, each checked by `read` (None:
    refused); "off" among them when `off`."""
    items = _items(text)
    if not items or any(not (off and t == OFF) and read(t) is None for t in items):
        raise argparse.ArgumentTypeError("%s %s: must be a list of %s%s" % (
            option(name), text, ask, ", or off" if off else ""))
    return items


def client_counts(text):
    """--clients C, a list as --readers is: "0" a setting without clients."""
    return _list(text, "clients", lambda t: t if t.isascii() and t.isdigit() and len(t) <= 4
                 and int(t) <= MAX_WORKERS else None, "whole numbers from 0 to %d" % MAX_WORKERS)


def rates(name):
    return lambda text: _list(text, name, lambda t: decimal(t, MAX_RATE),
                              "operations per second above 0, at most %d, in digits with at "
                              "most one decimal point and 9 decimals" % MAX_RATE, off=True)


def long_readers(text):
    return _list(text, "long_reader", lambda t: decimal(t, MAX_SECONDS),
                 "seconds above 0, at most %d, in digits with at most one decimal point and 9 "
                 "decimals" % MAX_SECONDS, off=True)


def checkpointer(text):
    """A --checkpointer item as wrenmill reads it: the text, or None."""
    mode, colon, seconds = text.partition(":")
    return text if colon and mode in CHECKPOINT_MODES and decimal(seconds, MAX_SECONDS) else None


def checkpointers(text):
    return _list(text, "checkpointer", checkpointer,
                 "MODE:SECONDS, MODE one of %s, SECONDS above 0 in digits with at most one "
                 "decimal point and 9 decimals" % ", ".join(CHECKPOINT_MODES), off=True)


def words(name, allowed):
    return lambda text: _list(text, name, lambda t: t if t in allowed else None,
                              " or ".join(allowed))


def mix_problem(text):
    """What is wrong with a mix as wrenmill reads one, or None: a preset
    a to f, or type=P items of known types, each once, P whole
    percentages adding up to 100."""
    if text in MIX_PRESETS:
        return None
    seen, total = [], 0
    for item in text.split(","):
        kind, eq, share = item.partition("=")
        if not eq or kind not in MIX_TYPES:
            return "%r is not type=P with a type of %s (or a preset %s)" % (
                item, ", ".join(MIX_TYPES), " to ".join((MIX_PRESETS[0], MIX_PRESETS[-1])))
        if kind in seen:
            return "%s given twice" % kind
        if not (share.isascii() and share.isdigit() and len(share) <= 3 and int(share) <= 100):
            return "%s=%s: a share is a whole percentage from 0 to 100" % (kind, share)
        seen.append(kind)
        total += int(share)
    if total != 100:
        return "the shares add up to %d, not 100" % total
    return None


def mix_text(text):
    """A mix as wrenmill names it: a preset's letter, or the shares above 0
    in the order of the types ("read=90,scan=10")."""
    if text in MIX_PRESETS:
        return text
    shares = dict(item.partition("=")[::2] for item in text.split(","))
    return ",".join("%s=%d" % (t, int(shares[t])) for t in MIX_TYPES
                    if int(shares.get(t, "0")) > 0)


def mixes(text):
    """One --mix value: a list of presets ("a,b,f") or one mix of shares
    ("read=50,update=50"), each item exactly as typed."""
    items = _items(text) if "=" not in text else [text]
    for item in items:
        problem = mix_problem(item)
        if problem:
            raise argparse.ArgumentTypeError("--mix %s: %s" % (text, problem))
    return items


def scan_length(text):
    if not (text.isascii() and text.isdigit() and len(text) <= 18 and
            1 <= int(text) <= MAX_SCAN):
        raise argparse.ArgumentTypeError("--scan-length %s: must be a whole number from 1 to %d"
                                         % (text, MAX_SCAN))
    return [text]


def interval(text):
    if decimal(text, MAX_SECONDS) is None:
        raise argparse.ArgumentTypeError("--interval %s: must be a number of seconds above 0 in "
                                         "digits with at most one decimal point and 9 decimals"
                                         % text)
    return [text]


def canonical(name, text):
    """What a value means, for telling two items apart: "100" and "100.0"
    are one rate, "4" and "04" one count, "update=50,read=50" and
    "read=50,update=50,scan=0" the one mix wrenmill names read=50,update=50."""
    if text == OFF:
        return text
    if name in RATES or name in ("long_reader", "interval"):
        return decimal(text, float("inf"))
    if name == "checkpointer":
        mode, _, seconds = text.partition(":")
        return mode, decimal(seconds, float("inf"))
    if name in ("clients", "scan_length"):
        return int(text)
    if name == "mix":
        return mix_text(text)  # "update=50,read=50" is "read=50,update=50"
    return text


def twice(name, items):
    """The first item of a list that means what an earlier one does, or None."""
    seen = []
    for t in items:
        if canonical(name, t) in seen:
            return t
        seen.append(canonical(name, t))
    return None


def add_options(p):
    """The load options: any of them makes the sweep a concurrent one."""
    g = p.add_argument_group(
        "the load of concurrent runs (each list an axis; off: the run without that rate, "
        "long reader or checkpointer)")
    g.add_argument("--reader-rate", type=rates("reader_rate"), metavar="LIST",
                   help="reads per second for all readers together, each reader on its own "
                   "schedule, latency from each read's intended start (default: none, "
                   "closed-loop)")
    g.add_argument("--writer-rate", type=rates("writer_rate"), metavar="LIST",
                   help="writer statements per second, likewise (default: none)")
    g.add_argument("--client-rate", type=rates("client_rate"), metavar="LIST",
                   help="client operations per second, likewise (default: none)")
    g.add_argument("--arrivals", type=words("arrivals", ARRIVALS), metavar="LIST",
                   help="how a rate's arrivals are spaced: fixed, poisson or both "
                   "(default: wrenmill's, fixed)")
    g.add_argument("--begin", type=words("begin", BEGINS), metavar="LIST",
                   help="how writer transactions begin: immediate, deferred or both "
                   "(default: wrenmill's, immediate)")
    g.add_argument("--clients", type=client_counts, metavar="LIST",
                   help="client counts C: a third role drawing operations from --mix "
                   "(default: none; with it, --readers defaults to 0)")
    g.add_argument("--mix", type=mixes, action="append", metavar="MIX",
                   help="the clients' mix, an axis: presets a to f (a,b,f) or one "
                   "read=P,update=P,insert=P,scan=P,rmw=P; give it again for "
                   "more (default: none)")
    g.add_argument("--scan-length", type=scan_length, metavar="L",
                   help="keys a client's scan reads (default: wrenmill's, 10)")
    g.add_argument("--long-reader", type=long_readers, metavar="LIST",
                   help="seconds of each read transaction one more connection holds, one "
                   "after another, durable, with writers or clients (default: none)")
    g.add_argument("--checkpointer", type=checkpointers, metavar="LIST",
                   help="MODE:SECONDS, a checkpoint of that mode (passive, full, restart, "
                   "truncate) on that period from one more connection, the automatic one off, "
                   "durable, with writers or clients (default: none)")
    g.add_argument("--interval", type=interval, metavar="S",
                   help="seconds of each interval every run records, at most --seconds "
                   "(default: wrenmill's, 1 with a rate or --long-reader)")


def given(args):
    """{name: [texts]} of the load options given, in ORDER."""
    out = {}
    for name in ORDER:
        items = getattr(args, name, None)
        if items is not None:
            out[name] = [t for group in items for t in group] if name == "mix" else items
    return out


def combinations(given):
    """Every load of the axes given ({name: [texts]}), crossed in ORDER:
    tuples of (name, text), "off" left out."""
    out = [()]
    for name in ORDER:
        if name in given:
            out = [c + (((name, t),) if t != OFF else ()) for c in out for t in given[name]]
    return out


def applied(load, counts):
    """The load of one setting: the pairs whose role it has (counts:
    {"readers": R, "writers": W, "clients": C}), --arrivals only with a rate."""
    kept = tuple((n, t) for n, t in load
                 if (n not in NEEDS or any(counts[role] > 0 for role in NEEDS[n])) and
                 not (n == "clients" and int(t) == 0))
    if not any(n in RATES for n, _ in kept):
        kept = tuple((n, t) for n, t in kept if n != "arrivals")
    return kept


def preset_mix(load):
    """Whether a setting's clients draw a preset mix, whose keys are the
    preset's own distribution (unless --keys chose the run's)."""
    return value(load, "mix") in MIX_PRESETS


def child_options(load):
    out = []
    for name, text in load:
        out += [option(name), text]
    return out


def text(load):
    """ "C=4 mix a reader-rate 1000 begin deferred"."""
    parts = []
    for name, t in load:
        parts.append("C=%s" % t if name == "clients" else "%s %s" % (option(name)[2:], t))
    return " ".join(parts)


def value(load, name):
    """The text of `name` in a setting's load, or None."""
    return next((t for n, t in load if n == name), None)
