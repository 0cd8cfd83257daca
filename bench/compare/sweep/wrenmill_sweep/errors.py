"""The sweep's one error type."""


class SweepError(Exception):
    """A failure the sweep reports in one line and ends on."""
