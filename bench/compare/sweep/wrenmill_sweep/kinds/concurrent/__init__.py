"""Concurrent runs: the seed, then readers and writers together for a
measured window; readers, writers, batch and processes as variant axes."""
