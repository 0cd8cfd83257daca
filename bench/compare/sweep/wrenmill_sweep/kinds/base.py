"""The interface of a kind of run: all a sweep, its loop and its reports
ask of one. A kind is chosen once, from the arguments (`given`,
`from_args`) or from a results file (`wrote`), and kept in the
configuration; everything that differs between kinds is a method here,
so that nothing outside the kinds asks which kind it has.

The defaults are those of a run of the four workloads read from its
document; a kind overrides what it does otherwise."""

from .. import counters, document
from ..machine import MEMORY_FILESYSTEMS

COLD_WARNING = ("warning: --cold: %s is on %s, where a store's pages are memory and never on a "
                "device: the cold runs there will read nothing from a device, and their figures "
                "are warm ones")


class Kind:
    """One kind of run. Its instance holds the kind's own options."""

    name = None              # "timed", "counted", "concurrent": the kind's word
    measure = "time"         # what its runs measure, as results.json's context says
    writes_bmf = False       # whether the sweep writes bmf.json (Bencher Metric Format)
    default_repeat = 5       # blocks without --repeat or --precision

    # ---- the command line

    @classmethod
    def add_options(cls, p):
        """The kind's own options on the argument parser, each with its default."""

    @classmethod
    def given(cls, args):
        """Whether the parsed arguments ask for this kind."""
        raise NotImplementedError

    @classmethod
    def from_args(cls, p, args, noise=False):
        """The kind of these arguments, or exit 2 through p.error with one
        line for what this kind cannot do; may settle args.cpu and
        args.warmup. `noise`: the noise command's arguments."""
        raise NotImplementedError

    @classmethod
    def wrote(cls, context):
        """Whether a results file of this context was written by this kind."""
        raise NotImplementedError

    def judge(self, config, checked):
        """A SweepError for what the binaries' answers show the sweep cannot
        run (checked(point): the --check document of a run of the plan)."""

    # ---- the start of a sweep, before its first run

    def start(self, config):
        """The lines said first: the kind's checks before anything is
        claimed (a SweepError ends the sweep with status 2) and notes."""
        return []

    def outputs(self, config):
        """The names (without .svg, .png) of the charts a sweep may draw."""
        return []

    def repeat_warnings(self, config):
        """Warnings on --repeat, said before the binaries are asked."""
        return []

    def store_warnings(self, config, filesystem):
        """Warnings on where durable stores go."""
        if "durable" in config.flavours and filesystem in MEMORY_FILESYSTEMS:
            out = ["warning: %s is on %s, a memory filesystem: durable runs there measure "
                   "no disk" % (config.dir, filesystem)]
            if config.shapes is not None and True in (config.shapes.cold or []):
                out.append(COLD_WARNING % (config.dir, filesystem))
            return out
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
        return flavour == "ram"

    def read(self, run, text, setting, work, expected):
        """Puts what the run's standard output (and its work directory)
        says into its Run record, read against the run's --check document
        (`expected`); a SweepError when it will not do."""
        doc = document.read(text)
        run.phases, run.query_rows = document.workloads(doc, expected)
        if run.shape is not None:
            counters.read(run, doc, expected)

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
        """{row: Interval} that --precision narrows."""
        return {}

    def refresh(self, doc):
        """Brings what results.json holds beside the runs up to date after a run."""

    def summary(self, doc):
        """summary.md's text."""
        raise NotImplementedError

    def charts(self, doc, out):
        """Draws the charts into the OutDir `out`."""

    def noise(self, doc):
        """The noise command's record (results.json's "noise") of how finely
        each flavour, N and phase was resolved; a kind the noise command
        runs (timed, counted) implements it."""
        raise NotImplementedError

    def noise_lines(self, doc):
        """The noise command's lines on standard output."""
        raise NotImplementedError

    # ---- two sweeps compared

    draws_compare = False    # compare draws a chart besides compare.md

    def refuse_compare(self, path):
        """A SweepError when this kind's sweeps are not compared."""

    def check_figures(self, doc, path):
        """A SweepError for figures of a results file compare cannot reckon with."""

    def compare(self, a, b):
        """([row], [lines saying what was not compared]) of two sweeps."""
        raise NotImplementedError

    def compare_notes(self, a, b):
        """Lines said on standard error before compare.md is written."""
        return []

    def compare_markdown(self, a, b, rows, differences, unpaired):
        """compare.md's text."""
        raise NotImplementedError

    def compare_chart(self, rows, out, names):
        """Draws compare.svg and .png into the OutDir `out`."""
