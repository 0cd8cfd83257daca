"""The axes of a concurrent sweep as the command line gave them, the
settings they make, and the child's options for one setting.

A setting is (R, W, K, processes), and with any load option given
(load.py) (R, W, K, processes, load), load a tuple of (name, text)."""

import dataclasses
from typing import Optional

from . import load as loads


MAX_WORKERS = 1024        # the binary's limit on readers and writers together


MAX_BATCH = 1000000       # its limit on statements per writer transaction


MAX_SECONDS = 1000000000  # its limit on --seconds and --warmup


@dataclasses.dataclass
class Axes:
    """The concurrent axes of a sweep, as the command line gave them."""
    readers: list                  # reader counts R
    writers: list                  # writer counts W
    batches: list                  # statements per writer transaction K
    processes: list                # [False] threads, [True] processes, or both
    seconds: float = 10.0          # each run's measured window (the child's --seconds)
    run_warmup: float = 1.0        # each run's unmeasured start (the child's --warmup)
    seconds_text: Optional[str] = None     # --seconds as given, passed on as it is
    run_warmup_text: Optional[str] = None  # --run-warmup as given
    # The load options given, {name: [texts]} (load.ORDER); {}: none.
    load: dict = dataclasses.field(default_factory=dict)
    # --key-seed without --keys: the seed of the keys a preset mix draws,
    # passed to the settings whose clients draw one.
    key_seed: Optional[str] = None

    def settings(self):
        """(R, W, K, processes) of every concurrent setting, in axis order;
        K is None where there is no writer (the binary refuses --batch
        without writers), and such settings appear once. With load options,
        each also crossed with every load (load.combinations), what does
        not apply to it left out."""
        if self.load:
            return self._load_settings()
        out = []
        for p in self.processes:
            for w in self.writers:
                for k in (self.batches if w > 0 else [None]):
                    for r in self.readers:
                        if r + w > 0 and (r, w, k, p) not in out:
                            out.append((r, w, k, p))
        return out

    def _load_settings(self):
        out = []
        for p in self.processes:
            for w in self.writers:
                for k in (self.batches if w > 0 else [None]):
                    for r in self.readers:
                        for c in loads.combinations(self.load):
                            clients = int(loads.value(c, "clients") or 0)
                            counts = {"readers": r, "writers": w, "clients": clients}
                            s = (r, w, k, p, loads.applied(c, counts))
                            if r + w + clients > 0 and s not in out:
                                out.append(s)
        return out

    def to_json(self):
        out = {"readers": self.readers, "writers": self.writers, "batch": self.batches,
               "processes": self.processes, "seconds": self.seconds,
               "run_warmup": self.run_warmup}
        if self.load:
            out["load"] = self.load
        return out


def as_setting(items):
    """A setting from its JSON form in results.json ([R, W, K, P] or
    [R, W, K, P, [[name, text], ...]])."""
    items = list(items)
    if len(items) > 4:
        return tuple(items[:4]) + (tuple(tuple(x) for x in items[4]),)
    return tuple(items)


def setting_json(setting):
    """A setting as results.json's context lists it."""
    if len(setting) > 4:
        return list(setting[:4]) + [[list(x) for x in setting[4]]]
    return list(setting)


def options(setting, axes):
    """The child's options for one setting, before its flavour."""
    r, w, k, p = setting[:4]
    out = ["--readers", str(r), "--writers", str(w),
           "--seconds", axes.seconds_text or "%g" % axes.seconds,
           "--warmup", axes.run_warmup_text or "%g" % axes.run_warmup]
    if k is not None:
        out += ["--batch", str(k)]
    if p:
        out.append("--processes")
    if len(setting) > 4:
        out += loads.child_options(setting[4])
        if axes.key_seed is not None and loads.preset_mix(setting[4]):
            out += ["--key-seed", axes.key_seed]
    return out + ["--json"]


def setting_text(setting):
    """ "R=4 W=1 K=10 threads", and its load: "... C=4 mix a reader-rate 1000"."""
    r, w, k, p = setting[:4]
    out = "R=%d W=%d%s %s" % (r, w, "" if k is None else " K=%d" % k,
                              "processes" if p else "threads")
    if len(setting) > 4 and setting[4]:
        out += " " + loads.text(setting[4])
    return out
