"""The sweep's one error type, and how any text it did not write itself
(paths, arguments, a binary's output) is shown in its one-line messages."""


class SweepError(Exception):
    """A failure the sweep reports in one line and ends on."""


def shown(text):
    """text as one printable line: bytes that are not UTF-8 (in bytes, or
    carried in a str as the file system's escapes) as \\xNN, control
    characters and line separators as \\n, \\t, \\xNN or \\uNNNN."""
    if isinstance(text, bytes):
        text = text.decode("utf-8", "backslashreplace")
    else:
        text = str(text)
        try:
            text = text.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
        except UnicodeEncodeError:
            text = text.encode("utf-8", "backslashreplace").decode("utf-8")
    out = []
    for c in text:
        o = ord(c)
        if c in "\n\r\t":
            out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t"}[c])
        elif o < 0x20 or 0x7f <= o < 0xa0:
            out.append("\\x%02x" % o)
        elif o in (0x2028, 0x2029, 0x85):
            out.append("\\u%04x" % o)
        else:
            out.append(c)
    return "".join(out)


def quoted(text):
    """text shown (as above) between single quotes, as a --settings item is
    named in messages."""
    return "'%s'" % shown(text)


def plural(count, word, words=None):
    """ "1 run", "2 runs"."""
    return "%d %s" % (count, word if count == 1 else (words or word + "s"))
