"""Counted runs: the four workloads under callgrind, instructions per
operation of each timed loop."""
