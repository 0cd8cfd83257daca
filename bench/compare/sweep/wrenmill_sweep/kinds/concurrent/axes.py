"""The axes of a concurrent sweep as the command line gave them, the
settings they make, and the child's options for one setting."""

import dataclasses
from typing import Optional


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

    def settings(self):
        """(R, W, K, processes) of every concurrent setting, in axis order;
        K is None where there is no writer (the binary refuses --batch
        without writers), and such settings appear once."""
        out = []
        for p in self.processes:
            for w in self.writers:
                for k in (self.batches if w > 0 else [None]):
                    for r in self.readers:
                        if r + w > 0 and (r, w, k, p) not in out:
                            out.append((r, w, k, p))
        return out

    def to_json(self):
        return {"readers": self.readers, "writers": self.writers, "batch": self.batches,
                "processes": self.processes, "seconds": self.seconds,
                "run_warmup": self.run_warmup}


def options(setting, axes):
    """The child's options for one setting, before its flavour."""
    r, w, k, p = setting
    out = ["--readers", str(r), "--writers", str(w),
           "--seconds", axes.seconds_text or "%g" % axes.seconds,
           "--warmup", axes.run_warmup_text or "%g" % axes.run_warmup]
    if k is not None:
        out += ["--batch", str(k)]
    if p:
        out.append("--processes")
    return out + ["--json"]


def setting_text(setting):
    """ "R=4 W=1 K=10 threads"."""
    r, w, k, p = setting
    return "R=%d W=%d%s %s" % (r, w, "" if k is None else " K=%d" % k,
                               "processes" if p else "threads")
