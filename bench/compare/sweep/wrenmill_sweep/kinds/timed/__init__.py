"""Timed runs: the four workloads, timed by the clock."""
