"""The interface of a kind of run: all a sweep, its loop and its reports
ask of one, in parts: the command line (the kind's own options, whether
the arguments ask for it, what it refuses), the start of a sweep, one
run, what a sweep keeps and reports, and two sweeps compared. A kind is
chosen once, from the arguments (`given`, `from_args`) or from a results
file (`wrote`), and kept in the configuration, so that nothing outside
the kinds asks which kind it has.

Each part is optional: what a kind leaves out is not offered (no
warnings, no charts, no noise command, no comparison), never an override
that undoes another kind's. Each kind declares its own options (`OWN`);
an option of another kind given to it is refused generically, in the
words of its owner or of the kind refusing it."""

import dataclasses
from typing import Callable, Optional

from ..intervals import fewest_pairs
from ..machine import MEMORY_FILESYSTEMS

COLD_WARNING = ("warning: --cold: %s is on %s, where a store's pages are memory and never on a "
                "device: the cold runs there will read nothing from a device, and their figures "
                "are warm ones")


@dataclasses.dataclass(frozen=True)
class Own:
    """An option a kind owns, by its argparse name: whether a parsed value
    asks for it, and what it is for, said to a kind that does not take it
    (None: that kind's own words)."""
    dest: str
    flag: str
    given: Callable = bool
    why: Optional[str] = None


def store_warnings(config, filesystem):
    """Warnings on where durable stores go: a memory filesystem measures no
    disk, and drops nothing for a cold start. For kinds whose figures the
    device moves."""
    if "durable" in config.flavours and filesystem in MEMORY_FILESYSTEMS:
        out = ["warning: %s is on %s, a memory filesystem: durable runs there measure "
               "no disk" % (config.dir, filesystem)]
        if config.shapes is not None and True in (config.shapes.cold or []):
            out.append(COLD_WARNING % (config.dir, filesystem))
        return out
    return []


class Comparison:
    """The part of a kind whose sweeps compare: the rows of two sweeps, the
    notes said before compare.md, its text and its chart."""

    draws_chart = False      # a chart (compare.svg, .png) beside compare.md

    def check_figures(self, doc, path):
        """A SweepError for figures of a results file it cannot reckon with."""

    def rows(self, a, b):
        """([row], [lines saying what was not compared]) of two sweeps."""
        raise NotImplementedError

    def notes(self, a, b):
        """Lines said on standard error before compare.md is written."""
        return []

    def markdown(self, a, b, rows, differences, unpaired):
        """compare.md's text."""
        raise NotImplementedError

    def chart(self, rows, out, names):
        """Draws compare.svg and .png into the OutDir `out` (draws_chart)."""


class Kind:
    """One kind of run. Its instance holds the kind's own options."""

    name = None              # "timed", "counted", "concurrent": the kind's word
    measure = "time"         # what its runs measure, as results.json's context says
    writes_bmf = False       # whether the sweep writes bmf.json (Bencher Metric Format)
    # Blocks without --repeat or --precision: 6, the fewest from which a
    # ratio's paired interval reaches 95%, so that a default sweep can answer.
    default_repeat = fewest_pairs()

    # ---- the command line

    OWN = ()                 # the options the kind owns (Own)
    refusals = {}            # {dest: why}: its own words for another kind's option
    foreign = None           # "%s: ...": its words for any other option of another kind
    no_noise = None          # the line for the noise command, which this kind is not for

    @classmethod
    def add_options(cls, p, offered=True):
        """The kind's own options on the argument parser, each with its
        default; parsed but left out of --help where not `offered`."""

    @classmethod
    def given(cls, args):
        """Whether the parsed arguments ask for this kind."""
        raise NotImplementedError

    @classmethod
    def from_args(cls, p, args, noise=False):
        """The kind of these arguments, or exit 2 through p.error with one
        line for what this kind cannot do; may settle args.cpu and
        args.warmup. `noise`: the noise command's arguments. Called after
        refuse (below)."""
        raise NotImplementedError

    @classmethod
    def refuse(cls, p, args, others, noise=False):
        """Exit 2 through p.error for what this kind is not for: the noise
        command, and an option another kind (of `others`) owns, in the
        words of this kind, else the option's owner, else this kind's
        `foreign` line."""
        if noise and cls.no_noise:
            p.error(cls.no_noise)
        mine = {o.dest for o in cls.OWN}
        for kind in others:
            for o in kind.OWN:
                if o.dest not in mine and o.given(getattr(args, o.dest)):
                    why = cls.refusals.get(o.dest) or o.why
                    p.error("%s: %s" % (o.flag, why) if why else cls.foreign % o.flag)

    @classmethod
    def wrote(cls, context):
        """Whether a results file of this context was written by this kind."""
        raise NotImplementedError

    # ---- the start of a sweep, before its first run: nothing said by default

    def judge(self, config, checked):
        """A SweepError for what the binaries' answers show the sweep cannot
        run (checked(point): the --check document of a run of the plan)."""

    def start(self, config):
        """The lines said first: the kind's checks before anything is
        claimed (a SweepError ends the sweep with status 2) and notes."""
        return []

    def outputs(self, config):
        """The names (without .svg, .png) of the charts a sweep may draw:
        none, so that charts() is never asked."""
        return []

    def repeat_warnings(self, config):
        """Warnings on --repeat, said before the binaries are asked."""
        return []

    def store_warnings(self, config, filesystem):
        """Warnings on where durable stores go."""
        return []

    def plan_warnings(self, config):
        """Warnings on the plan, said once the runs' placement is known."""
        return []

    def settings_check(self):
        """The options, before "durable 0 DIR", of the run that checks each
        settings item."""
        return []

    def context(self):
        """What the kind adds to results.json's context."""
        return {}

    # ---- one run

    def settings(self):
        """The kind's own settings of a run, an axis beside variant and N:
        [None] when it has none."""
        return [None]

    def describe(self, setting):
        """How a setting is named in progress lines: "" for none."""
        return ""

    def options(self, setting):
        """The child's options before its flavour."""
        return ["--json"]

    def wrap(self, command):
        """(command, work): the command as run, and a scratch directory of
        the run's own (removed after it) or None."""
        return command, None

    def cpu_bound(self, flavour):
        """Whether a run of this flavour waits on nothing but the CPU, for
        the disturbance rule."""
        return False

    def read(self, run, text, setting, work, expected):
        """Puts what the run's standard output (and its work directory)
        says into its Run record, read against the run's --check document
        (`expected`); a SweepError when it will not do."""
        raise NotImplementedError

    def failure(self, work):
        """What failed a run that said nothing, from its work directory."""
        return None

    # ---- what a sweep keeps and reports

    def good_record(self, r):
        """Whether a finished run's record in a results file is one this
        kind writes."""
        raise NotImplementedError

    def record_problem(self, r):
        """What is missing from a finished run's record besides its shape, or None."""
        return None

    def intervals(self, doc):
        """{row: Interval} that --precision narrows: none."""
        return {}

    def refresh(self, doc):
        """Brings what results.json holds beside the runs up to date after a run."""

    def summary(self, doc):
        """summary.md's text."""
        raise NotImplementedError

    def charts(self, doc, out):
        """Draws the charts outputs() names into the OutDir `out`."""

    def noise(self, doc):
        """The noise command's record (results.json's "noise") of how finely
        each flavour, N and phase was resolved, for a kind the noise
        command runs (no no_noise)."""
        raise NotImplementedError

    def noise_lines(self, doc):
        """The noise command's lines on standard output."""
        raise NotImplementedError

    # ---- two sweeps compared

    comparison = None        # its Comparison; None: its sweeps are not compared
    not_compared = None      # then compare's line, %s the results file
