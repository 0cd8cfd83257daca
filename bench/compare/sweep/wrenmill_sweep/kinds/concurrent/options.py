"""The options of a concurrent sweep, each read as wrenmill reads its own,
so that no run refuses a value the sweep took."""

import argparse
import math
import re

from . import load
from .axes import MAX_BATCH, MAX_SECONDS, MAX_WORKERS, Axes

# The options that make a sweep a concurrent one, by their argparse names.
NAMES = ("readers", "writers", "batch", "processes", "seconds", "run_warmup") + load.ORDER


def _whole(text):
    """A whole number as wrenmill reads an option's: ASCII digits alone (no
    sign, "_" or blank), at most 18 of them; None otherwise."""
    if not (text and len(text) <= 18 and text.isascii() and text.isdigit()):
        return None
    return int(text)


def _counts(text, option, least, most=MAX_WORKERS):
    items = [t.strip() for t in text.split(",") if t.strip()]
    values = [_whole(t) for t in items]
    if not values or any(v is None or v < least or v > most for v in values):
        raise argparse.ArgumentTypeError("%s %s: must be a list of whole numbers from %d to %d"
                                         % (option, text, least, most))
    return values


def _processes(text):
    words = {"off": False, "on": True}
    items = [t.strip() for t in text.split(",") if t.strip()]
    if not items or any(t not in words for t in items):
        raise argparse.ArgumentTypeError("--processes %s: on, off or off,on" % text)
    return [words[t] for t in items]


SECONDS = re.compile(r"([0-9]*)(?:\.([0-9]*))?")  # wrenmill's seconds: digits, one point


def run_seconds(text, option, above_zero):
    """(seconds, text) of a concurrent run's --seconds or --warmup, checked
    as wrenmill reads them: ASCII digits with at most one decimal point and
    at most 9 decimals, at most 1000000000 (and above 0 with above_zero).
    The text goes to the child as given, so that it reads what the user
    wrote."""
    ask = "a number of seconds above 0" if above_zero else "a number of seconds"
    m = SECONDS.fullmatch(text)
    if not m or not (m.group(1) or m.group(2)):
        try:
            value = float(text)
        except ValueError:
            value = float("nan")
        if math.isfinite(value) and (value > 0 or (value == 0 and not above_zero)):
            raise argparse.ArgumentTypeError(
                "%s %s: must be %s in digits with at most one decimal point, as wrenmill reads "
                "it (no sign, exponent, \"_\" or blank)" % (option, text, ask))
        raise argparse.ArgumentTypeError("%s %s: must be %s" % (option, text, ask))
    whole, decimals = m.group(1) or "0", m.group(2) or ""
    if len(decimals) > 9:
        raise argparse.ArgumentTypeError("%s %s: more than 9 decimals; wrenmill counts whole "
                                         "nanoseconds" % (option, text))
    if int(whole) > MAX_SECONDS or (int(whole) == MAX_SECONDS and decimals.strip("0")):
        raise argparse.ArgumentTypeError("%s %s: must be at most %d seconds, wrenmill's limit"
                                         % (option, text, MAX_SECONDS))
    value = float(whole + "." + (decimals or "0"))
    if above_zero and value == 0:
        raise argparse.ArgumentTypeError("%s %s: must be %s" % (option, text, ask))
    return value, text


class Offered:
    """An argument group whose options are parsed, and offered by --help
    only where `offered`: where not, one given is refused with a line
    saying why (the kind's no_noise)."""

    def __init__(self, group, offered):
        self.group, self.offered = group, offered

    def add_argument(self, *names, **how):
        if not self.offered:
            how["help"] = argparse.SUPPRESS
        return self.group.add_argument(*names, **how)


def add_options(p, offered=True):
    """The axes of a concurrent sweep: any of them makes the sweep's runs
    concurrent ones, each read from wrenmill's JSON document; offered by
    --help where `offered`."""
    g = Offered(p.add_argument_group(
        "concurrent runs (any of these makes the sweep a concurrent one)"), offered)
    g.add_argument("--readers", type=lambda t: _counts(t, "--readers", 0), metavar="LIST",
                   help="reader counts R, comma-separated, an axis (default: 1)")
    g.add_argument("--writers", type=lambda t: _counts(t, "--writers", 0), metavar="LIST",
                   help="writer counts W, comma-separated, an axis (default: 0)")
    g.add_argument("--batch", type=lambda t: _counts(t, "--batch", 1, MAX_BATCH),
                   metavar="LIST",
                   help="statements per writer transaction K, comma-separated, an axis "
                   "(default: 1)")
    g.add_argument("--processes", nargs="?", const=[True], type=_processes,
                   metavar="off,on", help="run the workers as processes (durable only); "
                   "--processes off,on runs both as an axis (default: off, threads)")
    g.add_argument("--seconds", type=lambda t: run_seconds(t, "--seconds", True), metavar="S",
                   help="each run's measured seconds (default: %g)" % Axes.seconds)
    g.add_argument("--run-warmup", type=lambda t: run_seconds(t, "--run-warmup", False),
                   metavar="S",
                   help="each run's seconds before the measured ones, not counted; wrenmill's "
                   "own --warmup, not the sweep's --warmup N (default: %g)" % Axes.run_warmup)
    load.add_options(p, lambda group: Offered(group, offered))
