"""Runs many logs through the edition of log.tallyspan that the interpreter
running it loads, and prints what each call gave, one JSON line per log.

    python edition_outcomes.py MANIFEST

MANIFEST holds one JSON list per line, [mode, input log, output file]:
  "convert": tallyspan(input, output), as users convert a log;
  "start":   get_start_time(lines, 2024) with the log's lines as each
             edition's users read text: byte strings on 2.7, and on 3.x str,
             decoded as UTF-8 and split at "\\n" only, as the bytes are.
Each printed line is ["returns", repr of the value] or ["raises", type name,
message, [[file, traceback name, line], ...]], the traceback entries of the
failure below this script's own call. test_editions.py runs it under each
interpreter once for all its logs and compares the lines.
"""

import io
import json
import sys
import traceback

import log.tallyspan as tallyspan

TEXT_LINES = sys.version_info[0] >= 3


def text(value):
    """JSON takes text: a 2.7 byte string is read as latin-1, which keeps
    every byte."""
    return value.decode("latin-1") if isinstance(value, bytes) else value


def start_time(path):
    if TEXT_LINES:
        with io.open(path, "r", encoding="utf-8", newline="\n") as f:
            lines = f.readlines()
    else:
        with open(path, "rb") as f:
            lines = f.readlines()
    return tallyspan.get_start_time(lines, 2024)


def outcome(mode, path, output):
    try:
        if mode == "convert":
            result = tallyspan.tallyspan(path, output)
        else:
            result = start_time(path)
    except Exception as error:
        # The first entry is this function's own frame.
        entries = [[text(filename), text(name), line] for filename, line, name, _
                   in traceback.extract_tb(sys.exc_info()[2])[1:]]
        return ["raises", type(error).__name__, text(str(error)), entries]
    return ["returns", repr(result)]


def main():
    with open(sys.argv[1]) as manifest:
        for line in manifest:
            mode, path, output = [str(part) for part in json.loads(line)]
            sys.stdout.write(json.dumps(outcome(mode, path, output)) + "\n")


if __name__ == "__main__":
    main()
