"""wrenmill-sweep: repeated wrenmill runs, their summary, charts and comparison.

Path of a sweep, one way: arguments (cli, which chooses the kind of run
once: kinds) -> configuration (config, the kind in it) -> command
(commands; compare for two sweeps) -> the loop (sweep: the planned blocks,
the stopping rule from precision) -> one run (running: the child's command
from the kind, run by child, its --json document read by document for the
kind) -> results (results, saved after every run; read back by
kinds.load_results) -> figures (the kind's figures, on variants, stats and
intervals) -> reports (the kind's report and charts, on markdown and
plot)."""
