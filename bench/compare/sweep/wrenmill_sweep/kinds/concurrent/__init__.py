"""Concurrent runs: the seed of N, then readers and writers on the one
store together for a measured window; readers, writers, batch and
processes as variant axes, each run's document checked strictly."""

from ... import counters, document
from ...errors import SweepError, quoted
from ...settings import locking_mode
from ..base import Kind, Own, store_warnings
from . import charts, compared, load, load_charts, options, record, report, timeline
from .axes import MAX_WORKERS, Axes, setting_json, setting_text
from .axes import options as child_options

# The settings check of a concurrent sweep: a short concurrent run, so that
# settings a concurrent run refuses stop the sweep before its first run.
CHECK = ("--readers", "1", "--seconds", "0.01", "--warmup", "0")


class Concurrent(Kind):
    writes_bmf = True        # each role's figures, per variant, setting of the load and N
    name = "concurrent"
    OWN = tuple(Own(name, load.option(name), lambda v: v is not None) for name in options.NAMES)
    foreign = ("%s: not for a concurrent sweep (--readers, --writers, --batch, --processes, "
               "--seconds, --run-warmup)")
    no_noise = "noise: runs the four workloads; the concurrent options are for a sweep"

    def __init__(self, axes=None):
        self.axes = axes   # the Axes the command line gave
        self.comparison = compared.ConcurrentComparison()

    @classmethod
    def add_options(cls, p, offered=True):
        options.add_options(p, offered)

    @classmethod
    def given(cls, args):
        return any(getattr(args, name) is not None for name in options.NAMES)

    @classmethod
    def from_args(cls, p, args, noise=False):
        """Refuses what a concurrent sweep cannot do."""
        given = load.given(args)
        # A sweep of clients alone needs no reader.
        readers = args.readers or ([0] if "clients" in given else [1])
        axes = Axes(readers=readers, writers=args.writers or [0],
                    batches=args.batch or [1], processes=args.processes or [False], load=given)
        if args.seconds is not None:
            axes.seconds, axes.seconds_text = args.seconds
        if args.run_warmup is not None:
            axes.run_warmup, axes.run_warmup_text = args.run_warmup
        if args.key_seed is not None and args.keys is None:
            axes.key_seed = args.key_seed  # for the preset mixes' own keys
        for option, items in (("--readers", axes.readers), ("--writers", axes.writers),
                              ("--batch", axes.batches), ("--processes", axes.processes)):
            for i, item in enumerate(items):
                if item in items[:i]:
                    p.error("%s %s: given twice" % (option, item if option != "--processes"
                                                    else "on" if item else "off"))
        if args.batch and not any(axes.writers):
            p.error("--batch: applies to writers; give --writers above 0")
        cls._check_load(p, args, axes)
        if not axes.settings():
            p.error("--readers and --writers: every run needs a reader or a writer")
        r, w = max(axes.readers), max(axes.writers)
        if r + w > MAX_WORKERS:
            p.error("--readers %d and --writers %d: at most %d workers in all"
                    % (r, w, MAX_WORKERS))
        c = max(int(t) for t in given.get("clients", ["0"]))
        if r + w + c > MAX_WORKERS:
            p.error("--readers %d, --writers %d and --clients %d: at most %d workers in all"
                    % (r, w, c, MAX_WORKERS))
        if "durable" in args.flavours:
            for item in args.settings:
                if locking_mode(item) == "EXCLUSIVE":
                    p.error("--settings item %s: _locking_mode EXCLUSIVE: a concurrent run's "
                            "workers each need their own connection to the store" % quoted(item))
        if True in axes.processes and "ram" in args.flavours:
            p.error("--processes: workers as processes share a durable store only; give "
                    "--flavours durable")
        # Workers need several CPUs: a concurrent sweep pins nothing.
        args.cpu, args.cpu_choice = "none", None
        return cls(axes)

    @staticmethod
    def _check_load(p, args, axes):
        """Refuses load options that the sweep would hand to no run: an
        option for a role no setting has, --arrivals without a rate. What
        each value may be is the binaries' to say (check)."""
        given = axes.load
        counts = {"readers": axes.readers, "writers": axes.writers,
                  "clients": [int(t) for t in given.get("clients", ["0"])]}
        for name, roles in load.FOR_ROLES.items():
            on = [t for t in given.get(name, []) if t != load.OFF]
            if on and not any(any(counts[role]) for role in roles):
                p.error("%s: applies to %s; give %s above 0" % (
                    load.option(name), " or ".join(roles),
                    " or ".join("--" + role for role in roles)))
        if "arrivals" in given and not any(t != load.OFF for name in load.RATES
                                           for t in given.get(name, [])):
            p.error("--arrivals: spaces a rate's arrivals; give --reader-rate, --writer-rate "
                    "or --client-rate")

    def judge(self, config, checked):
        """A SweepError for a load item that means what an earlier one of its
        list does, as the binary read them (checked(point): the --check
        document of a run): "--reader-rate 100,100.0", "--mix
        update=50,read=50" beside read=50,update=50."""
        settings = self.axes.settings()
        variant, n = config.variants()[0], config.counts[0]

        def meaning(name):
            """What an item means: the value the binary read for it in each
            setting that has it (--begin means nothing to clients whose mix
            has no read-modify-write)."""
            def of(item):
                if name == "clients":
                    return int(item)
                read = {}
                for s in settings:
                    if (name, item) in s[4]:
                        rest = s[:4] + (tuple(x for x in s[4] if x != (name, item)),)
                        read[rest] = _value((checked((variant, s, n)).get("load") or {}).get(name))
                return read or ("unread", item)
            return of
        for name, items in self.axes.load.items():
            again = load.twice(name, items, meaning(name))
            if again is not None:
                raise SweepError("%s %s: given twice" % (load.option(name), again))

    @classmethod
    def wrote(cls, context):
        return "concurrent" in context

    def outputs(self, config):
        return ["scaling", "batch"] + load_charts.outputs(self.axes.load)

    def store_warnings(self, config, filesystem):
        return store_warnings(config, filesystem)

    def settings_check(self):
        return list(CHECK)

    def context(self):
        return {"concurrent": dict(self.axes.to_json(),
                                   settings=[setting_json(x) for x in self.axes.settings()])}

    def settings(self):
        return self.axes.settings()

    def describe(self, setting):
        return setting_text(setting)

    def options(self, setting):
        return child_options(setting, self.axes)

    def read(self, run, text, setting, work, expected):
        run.concurrent = record.parse_json(text, setting, expected)
        if run.shape is not None:
            run.workload = counters.workload(document.read(text), expected)

    def good_record(self, r):
        return isinstance(r.get("concurrent"), dict) and isinstance(r["concurrent"].get("roles"),
                                                                    list)

    def summary(self, doc):
        return report.summary_markdown(doc)

    def charts(self, doc, out):
        charts.concurrent_charts(doc, out)
        load_charts.load_charts(doc, out)
        timeline.timeline_chart(doc, out)


def _value(value):
    """A load value as the binary read it, MODE:SECONDS with its seconds as
    a number ("full:5" and "full:5.0" are one checkpointer)."""
    mode, colon, seconds = value.partition(":") if isinstance(value, str) else ("", "", "")
    if colon:
        try:
            return mode, float(seconds)
        except ValueError:
            pass
    return value
