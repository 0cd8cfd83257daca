"""The sweep's own lines on standard output and error, each written whole.
A reader that goes away (`| head -1`) is not the sweep's failure: the
stream is then sent to /dev/null and the work goes on.

Where every step of the path (arguments -> configuration -> runs ->
results -> statistics -> reports) speaks to the user."""

import os
import sys

from .errors import shown

PROG = "wrenmill-sweep"


def open_missing_streams():
    """A standard stream the sweep was started without (cmd >&-) is /dev/null,
    so that what it would say there is dropped, not a failure."""
    for name in ("stdout", "stderr"):
        if getattr(sys, name) is None:
            setattr(sys, name, open(os.devnull, "w"))


def emit(stream, text):
    """Writes text and flushes it; a closed pipe silences the stream."""
    try:
        stream.write(text)
        stream.flush()
    except BrokenPipeError:
        _silence(stream)


def _silence(stream):
    try:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, stream.fileno())
        os.close(fd)
    except (OSError, ValueError, AttributeError):
        pass


def say(text, stream=None):
    """One line "wrenmill-sweep: text" on standard error, made printable."""
    emit(stream or sys.stderr, "%s: %s\n" % (PROG, shown(text)))


def tell(text):
    """One line on standard output."""
    emit(sys.stdout, shown(text) + "\n")
