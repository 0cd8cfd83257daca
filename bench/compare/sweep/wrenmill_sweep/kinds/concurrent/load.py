"""The load a concurrent run offers the store, as axes of a sweep: arrival
rates, how arrivals are spaced, how writers begin, a third role of
clients with its mix, a long reader and a checkpointer; and the interval
the runs record. Each value is handed to the child exactly as typed and
judged by the binaries (check); what it means (a rate's number, a mix's
canonical text) is what their --check documents say.

A setting's load is a tuple of (name, text) pairs in ORDER, only those
that apply to it: a rate without its role, --begin, --long-reader and
--checkpointer without writers or clients, the clients' options without clients and
--arrivals without a rate are left out, as --batch is without writers."""

import argparse

# Every load option by its name in a setting and results.json, in the
# order they are crossed and passed on; --scan-length and --interval are
# one value for every run, the others axes.
ORDER = ("clients", "mix", "scan_length", "reader_rate", "writer_rate", "client_rate",
         "arrivals", "begin", "long_reader", "checkpointer", "interval")

# How the sweep crosses the load with readers, writers and clients: the
# roles an option is for, a setting getting it only when one of them has a
# count above 0 (--begin: the writers' transactions or the clients'
# read-modify-writes; --long-reader, --checkpointer: writes, for a log to
# grow). An option for no setting of the sweep is refused by name.
FOR_ROLES = {"reader_rate": ("readers",), "writer_rate": ("writers",),
             "begin": ("writers", "clients"), "long_reader": ("writers", "clients"),
             "checkpointer": ("writers", "clients"),
             "mix": ("clients",), "scan_length": ("clients",), "client_rate": ("clients",)}
RATES = ("reader_rate", "writer_rate", "client_rate")
OFF = "off"                    # in a list: the run without that option

MAX_WORKERS = 1024             # readers, writers and clients together
MIX_TYPES = ("read", "update", "insert", "scan", "rmw")  # the order a summary shows them in
MIX_PRESETS = ("a", "b", "c", "d", "e", "f")


def option(name):
    """ "reader_rate" as the option "--reader-rate"."""
    return "--" + name.replace("_", "-")


def _items(text):
    return [t.strip() for t in text.split(",") if t.strip()]


def _list(name, off=False, one=False):
    """The items of a comma-separated list, each judged by the binaries
    ("off", where `off`, the run without the option); with `one`, the
    value whole."""
    def read(text):
        items = [text.strip()] if one and text.strip() else _items(text)
        if not items:
            raise argparse.ArgumentTypeError("%s %s: no item" % (option(name), text))
        return items
    return read


def client_counts(text):
    """--clients C, a list as --readers is: "0" a setting without clients."""
    items = _items(text)
    if not items or any(not (t.isascii() and t.isdigit() and len(t) <= 4 and
                             int(t) <= MAX_WORKERS) for t in items):
        raise argparse.ArgumentTypeError("%s %s: must be a list of whole numbers from 0 to %d"
                                         % (option("clients"), text, MAX_WORKERS))
    return items


def mixes(text):
    """One --mix value: a list of presets ("a,b,f") or one mix of shares
    ("read=50,update=50"), each item exactly as typed."""
    return _list("mix", one="=" in text)(text)


def twice(name, items, meaning):
    """The first item of a list that means what an earlier one does (as
    meaning(item) says: "100" and "100.0" are one rate, "update=50,read=50"
    and "read=50,update=50" one mix), or None."""
    seen = []
    for t in items:
        m = OFF if t == OFF else meaning(t)
        if m in seen:
            return t
        seen.append(m)
    return None


def add_options(p, offered=lambda group: group):
    """The load options: any of them makes the sweep a concurrent one;
    `offered` the group as --help offers it (options.Offered)."""
    g = offered(p.add_argument_group(
        "the load of concurrent runs (each list an axis; off: the run without that rate, "
        "long reader or checkpointer)"))
    g.add_argument("--reader-rate", type=_list("reader_rate", off=True), metavar="LIST",
                   help="reads per second for all readers together, each reader on its own "
                   "schedule, latency from each read's intended start (default: none, "
                   "closed-loop)")
    g.add_argument("--writer-rate", type=_list("writer_rate", off=True), metavar="LIST",
                   help="writer statements per second, likewise (default: none)")
    g.add_argument("--client-rate", type=_list("client_rate", off=True), metavar="LIST",
                   help="client operations per second, likewise (default: none)")
    g.add_argument("--arrivals", type=_list("arrivals"), metavar="LIST",
                   help="how a rate's arrivals are spaced: fixed, poisson or both "
                   "(default: wrenmill's, fixed)")
    g.add_argument("--begin", type=_list("begin"), metavar="LIST",
                   help="how writer transactions begin: immediate, deferred or both "
                   "(default: wrenmill's, immediate)")
    g.add_argument("--clients", type=client_counts, metavar="LIST",
                   help="client counts C: a third role drawing operations from --mix "
                   "(default: none; with it, --readers defaults to 0)")
    g.add_argument("--mix", type=mixes, action="append", metavar="MIX",
                   help="the clients' mix, an axis: presets a to f (a,b,f) or one "
                   "read=P,update=P,insert=P,scan=P,rmw=P; give it again for "
                   "more (default: none)")
    g.add_argument("--scan-length", type=_list("scan_length", one=True), metavar="L",
                   help="keys a client's scan reads (default: wrenmill's, 10)")
    g.add_argument("--long-reader", type=_list("long_reader", off=True), metavar="LIST",
                   help="seconds of each read transaction one more connection holds, one "
                   "after another, durable, with writers or clients (default: none)")
    g.add_argument("--checkpointer", type=_list("checkpointer", off=True), metavar="LIST",
                   help="MODE:SECONDS, a checkpoint of that mode (passive, full, restart, "
                   "truncate) on that period from one more connection, the automatic one off, "
                   "durable, with writers or clients (default: none)")
    g.add_argument("--interval", type=_list("interval", one=True), metavar="S",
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
                 if (n not in FOR_ROLES or any(counts[role] > 0 for role in FOR_ROLES[n])) and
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
