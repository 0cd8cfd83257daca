"""summary.md with the answer first: the long lines of its head (each
engine's identity and the compile options, some 1,500 characters) moved
to the end under "## Engines", where they no longer stand between the
reader and the answer; a line pointing at report.html takes their place.
Every kind's summary opens the same way (markdown.context_lines), so
this one step serves them all."""

ENGINES = "## Engines"
POINTER = ("Every chart and table to explore, offline: report.html beside this file. The "
           "engines and their compile options are under [Engines](#engines) at the end.")


def _engine_line(line):
    """Whether a line of the head names an engine or its compile options."""
    return line.startswith("- ") or line.startswith("Engine: ")


def answer_first(text):
    """The summary text with its head's engine lines moved to the end."""
    lines = text.split("\n")
    if len(lines) < 3 or not lines[0].startswith("# ") or lines[1] != "":
        return text
    end = lines.index("", 2) if "" in lines[2:] else len(lines)
    moved = [line for line in lines[3:end] if _engine_line(line)]
    if not moved:
        return text
    head = [lines[2]] + [line for line in lines[3:end] if not _engine_line(line)]
    body = lines[end:]
    while body and body[-1] == "":
        body.pop()
    return "\n".join(lines[:2] + head + ["", POINTER] + body + ["", ENGINES, ""] + moved) + "\n"
