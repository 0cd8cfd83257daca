"""Durable settings items: the WRENMILL_SETTINGS text of a --settings item,
and what it sets, so that two spellings of the same settings count as one.

Pure: used by the arguments (cli), the runs (running) and the comparison
of two sweeps (figures)."""

from urllib.parse import unquote_plus

from .errors import SweepError, quoted

JOURNAL_MODES = ("DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF")
SYNC_LEVELS = ("OFF", "NORMAL", "FULL", "EXTRA")
KEYWORD_KEYS = ("_journal_mode", "_synchronous", "_locking_mode")  # values are keywords


def settings_text(item):
    """The WRENMILL_SETTINGS text of a --settings item: JOURNAL/SYNC, or a
    settings text given whole."""
    if "=" in item:
        return item
    parts = item.upper().split("/")
    if len(parts) != 2 or parts[0] not in JOURNAL_MODES or parts[1] not in SYNC_LEVELS:
        raise SweepError("--settings item %s is neither JOURNAL/SYNC (journal %s; sync %s) nor "
                         "a settings text such as _journal_mode=WAL&_synchronous=FULL" % (
                             quoted(item), ", ".join(JOURNAL_MODES), ", ".join(SYNC_LEVELS)))
    return "_journal_mode=%s&_synchronous=%s" % tuple(parts)


def settings_key(item):
    """What a settings item sets, read as wrenmill reads its text: pieces
    split at "&" (empty ones skipped), URL escapes decoded, the first value
    of a key counts, keys and keyword values compared whatever their case,
    a synchronous level 0 to 3 as its keyword; ((key, value), ...) in key
    order. An item that is no settings text is its own key."""
    try:
        text = settings_text(item)
    except SweepError:
        return (item,)
    values = {}
    for piece in text.split("&"):
        if not piece:
            continue
        key, _, value = piece.partition("=")
        key, value = unquote_plus(key).lower(), unquote_plus(value)
        if key in KEYWORD_KEYS:
            value = value.upper()
            if key == "_synchronous" and value in ("0", "1", "2", "3"):
                value = SYNC_LEVELS[int(value)]
        values.setdefault(key, value)
    return tuple(sorted(values.items()))


def locking_mode(item):
    """The _locking_mode a settings item asks for, as wrenmill reads its
    text (the key exactly, its first value, escapes decoded, upper case);
    None when it asks for none."""
    try:
        text = settings_text(item)
    except SweepError:
        return None
    for piece in text.split("&"):
        key, _, value = piece.partition("=")
        if unquote_plus(key) == "_locking_mode":
            return unquote_plus(value).upper()
    return None
