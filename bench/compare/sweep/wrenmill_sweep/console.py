"""The sweep's own lines on standard output and error, each written whole.
A reader that goes away (`| head -1`) is not the sweep's failure: the
stream is then sent to /dev/null and the work goes on. A stream that
cannot be written (a full device) is sent there too: standard error's
messages are then lost, standard output's lines are a failure, said in
one line on standard error."""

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
    """Writes text and flushes it: None when done, else the OSError that
    stopped it. A closed pipe silences the stream and counts as done
    (nobody is reading); any other failure (a full device) silences it too,
    so that nothing is left to fail again at exit, and is returned for the
    caller to report."""
    try:
        stream.write(text)
        stream.flush()
    except BrokenPipeError:
        _silence(stream)
    except (OSError, ValueError) as e:
        _silence(stream)
        return e if isinstance(e, OSError) else OSError(str(e))
    return None


def _silence(stream):
    try:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, stream.fileno())
        os.close(fd)
    except (OSError, ValueError, AttributeError):
        pass


def say(text, stream=None):
    """One line "wrenmill-sweep: text" on standard error, made printable. A
    standard error that cannot be written (a full device) is given up: the
    sweep goes on without its messages."""
    emit(stream or sys.stderr, "%s: %s\n" % (PROG, shown(text)))


def tell(text):
    """One line on standard output: None when written, else the OSError."""
    return emit(sys.stdout, shown(text) + "\n")


def told(lines):
    """The lines on standard output: 0, or 1 after one line on standard
    error saying why they could not be written."""
    for line in lines:
        e = tell(line)
        if e is not None:
            say("cannot write to standard output: %s" % (e.strerror or e))
            return 1
    return 0
