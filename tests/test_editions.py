"""A 3.x edition against the 2.7 module, which is the reference: every
fixture log, the logs that the other tests build, and some thousands of
random and mutated logs go through both, and each must give the same output
file bytes and the same outcome (the value, or the exception's type, message
and traceback entries), unless a rule of RULES that holds for the 3.x
interpreter explains the difference.

The 2.7 outcomes are made once, on the machine that has 2.7, and kept in a
file: `python2.7 test_editions.py --write-reference FILE` (the build tree's
test editions_reference). Each 3.x interpreter, on the machine or in a
system root of another Debian release, runs the same logs and compares its
outcomes with that file (TALLYSPAN_EDITION_REFERENCE). Each interpreter runs
edition_outcomes.py once for all the logs."""

from __future__ import print_function

import ast
import collections
import json
import os
import random
import re
import subprocess
import sys
import unittest

import hashlib
import shutil
import tempfile

import equivalence
import fixtures
import support
import test_reliability

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.environ.get("TALLYSPAN_EDITION_REFERENCE")
REMAKE = ("remake it on the machine with: ctest --test-dir build -R '^editions_reference$'")
VERSION = sys.version_info[:2]

ENTRY = "log.tallyspan.tallyspan"
PARSE_ENTRY = "log.tallyspan.extract_datetime_from_line"
# The lines of extract_datetime_from_line that convert a field with int():
# the month, the day, the clock fields and the microseconds.
INT_LINES = (9, 10, 13, 17)
INVALID = "invalid literal for int() with base 10: "
LIMIT = re.compile(r"^Exceeds the limit \(4300 digits\) for integer string conversion: "
                   r"value has (\d+) digits; use sys.set_int_max_str_digits\(\) to increase "
                   r"the limit$")
# What 3.x's int() takes around the digits of a byte string (and 2.7's too).
UNDERSCORED = re.compile(br"^[ \t\n\r\x0b\x0c]*[+-]?[0-9]+(_[0-9]+)+[ \t\n\r\x0b\x0c]*$")
START = fixtures.START
# What int() takes for whitespace around the digits: of bytes, and of str,
# whose Unicode whitespace it reads as spaces.
SPACE = b"[ \t\n\r\x0b\x0c]"
TEXT_SPACE = b"[ \t\n\r\x0b\x0c\x1c-\x1f]"


class Difference(collections.namedtuple("Difference", "mode log reference edition")):
    """One log whose results differ: reference and edition are each
    (outcome, output file bytes or None), 2.7's and 3.x's."""


def failure(outcome):
    """(type name, message, entries) of a failed call, else None."""
    return tuple(outcome[1:]) if outcome[0] == "raises" else None


def failed_field(outcome):
    """The field (bytes) that int() rejected, as the 2.7 module's ValueError
    shows it, when the call failed so at a field's own line; else None."""
    error = failure(outcome)
    if (not error or error[0] != "ValueError" or not error[1].startswith(INVALID)
            or not error[2] or tuple(error[2][-1][1:]) not in [(PARSE_ENTRY, n) for n in INT_LINES]):
        return None
    field = ast.literal_eval(error[1][len(INVALID):])
    return field if isinstance(field, bytes) else field.encode("latin-1")


def only_messages_differ(d):
    (outcome2, output2), (outcome3, output3) = d.reference, d.edition
    return (failure(outcome2) and failure(outcome3) and output2 == output3
            and outcome2[1] == outcome3[1] and outcome2[3] == outcome3[3])


def message(outcome):
    return outcome[2] if outcome[0] == "raises" else ""


def shown_field(d):
    """The field as 3.x's int() shows a line's own type: b'...' for bytes."""
    return {"convert": "b", "start": ""}[d.mode]


def shows_the_literal(d):
    # 2.7 shows the field's first 200 bytes whole; 3.x cuts what it shows
    # at 200 characters.
    reference = message(d.reference[0])
    return (only_messages_differ(d) and reference.startswith(INVALID)
            and message(d.edition[0]) == INVALID + (shown_field(d) + reference[len(INVALID):])[:200])


def shows_the_nul(d):
    reference, edition = message(d.reference[0]), message(d.edition[0])
    if not only_messages_differ(d) or not edition.startswith(INVALID + shown_field(d)):
        return False
    if reference == "null byte in argument for int()":
        return "\\x00" in edition
    # Or 2.7 shows the field as far as the NUL.
    return reference.startswith(INVALID) and edition.startswith(
        INVALID + (shown_field(d) + reference[len(INVALID):-1] + "\\x00")[:200])


def goes_on(stopped, other):
    """Whether the output of other, which went further, goes on from where
    stopped's output stopped: a conversion that failed in the start search
    had not opened its output yet, so the file there is what was there
    before."""
    error = failure(stopped[0])
    if error and error[2] and error[2][0][1:] == [ENTRY, 48]:
        return True
    return (other[1] or b"").startswith(stopped[1] or b"")


def accepts_underscores(d):
    field = failed_field(d.reference[0])
    return (field is not None and UNDERSCORED.match(field) is not None
            and goes_on(d.reference, d.edition))


def accepts_unicode_digits(d):
    field = failed_field(d.reference[0])
    if d.mode != "start" or field is None:
        return False
    try:
        digits = field.decode("utf-8").strip().lstrip(u"+-").replace(u"_", u"")
    except UnicodeDecodeError:
        return False
    return digits.isdecimal() and any(ord(c) > 127 for c in digits)


def limits_digits(d):
    # Where a field is no number, 3.12 and later say so before they count
    # its digits, unless its run of digits ends the field or is followed by
    # whitespace: they count the run first, and look at what follows it
    # after that. (counts_digits_first is 3.11's rule.) 2.7's message shows
    # only the first 200 bytes of the field, so the log tells.
    space = {"convert": SPACE, "start": TEXT_SPACE}[d.mode]
    return (re.search(b"[0-9](_?[0-9]){4300,}(?=[:.]|%s|$)" % space, d.log) is not None
            and counts_digits_first(d))


def counts_digits_first(d):
    error = failure(d.edition[0])
    if not error or error[0] != "ValueError" or not LIMIT.match(error[1]) or not error[2]:
        return False
    return (int(LIMIT.match(error[1]).group(1)) > 4300
            and tuple(error[2][-1][1:]) in [(PARSE_ENTRY, n) for n in INT_LINES]
            # (3.x counts the digits of a field, not its underscores.)
            and re.search(b"[0-9](_?[0-9]){4300}", d.log) is not None
            and goes_on(d.edition, d.reference))


def names_the_year(d):
    return (only_messages_differ(d) and message(d.reference[0]) == "year is out of range"
            and re.match(r"^year -?\d+ is out of range$", message(d.edition[0])) is not None)


def names_the_value(d):
    if not only_messages_differ(d):
        return False
    reference, edition = message(d.reference[0]), message(d.edition[0])
    field = re.match(r"^(\w+) must be in (\d+\.\.\d+)$", reference)
    if field:
        shown = r"^%s must be in %s, not -?\d+$" % (field.group(1), re.escape(field.group(2)))
    elif reference == "day is out of range for month":
        shown = r"^day -?\d+ must be in range 1\.\.\d+ for month \d+ in year -?\d+$"
    elif reference == "year is out of range":
        shown = r"^year must be in 1\.\.9999, not -?\d+$"
    else:
        return False
    return re.match(shown, edition) is not None


# What 2.7's datetime says of a field too large for it: a C long's message
# for some fields, a C int's for the others.
OVERFLOWS = ["Python int too large to convert to C long", "signed integer is greater than maximum"]


def overflows_an_int(d):
    return (only_messages_differ(d) and failure(d.reference[0])[0] == "OverflowError"
            and message(d.reference[0]) in OVERFLOWS
            and message(d.edition[0]) == "Python int too large to convert to C int")


def splits_at_unicode_whitespace(d):
    return d.mode == "start" and re.search(b"[\x1c-\x1f]", d.log) is not None


# Every difference that the editions may show: (name, why, whether it
# explains a Difference, the interpreters it holds for: (first, last) 3.x
# version, None for no bound). 2.7 is the reference; the edition's side is
# 3.x's.
EVERY_3X = (None, None)
RULES = [
    ("int() message shows b'...'",
     "3.x's int() shows a bytes field as b'...' and cuts what it shows at 200 characters; "
     "2.7's shows the field's first 200 bytes", shows_the_literal, EVERY_3X),
    ("int() message shows the NUL",
     "2.7's int() reads a str as far as a NUL byte, and says so or shows the part before it; "
     "3.x's shows the field", shows_the_nul, EVERY_3X),
    ("int() accepts underscores",
     "3.x's int() reads '1_0' as 10, where 2.7's fails; the output goes on from there",
     accepts_underscores, EVERY_3X),
    ("int() accepts Unicode digits",
     "3.x's int() of a str reads any decimal digit; 2.7's reads the line's bytes",
     accepts_unicode_digits, EVERY_3X),
    ("int() limits digits",
     "3.x's int() rejects more than 4300 digits at the field's own line; 2.7 converts them",
     limits_digits, EVERY_3X),
    ("int() counts digits first",
     "3.11's int() rejects more than 4300 digits before it sees that the field is no number; "
     "3.12 and later, like 2.7, say it is no number", counts_digits_first, (None, (3, 11))),
    ("datetime names the year",
     "3.x's datetime says 'year 10000 is out of range' where 2.7's says 'year is out of range'",
     names_the_year, (None, (3, 13))),
    ("datetime names the value",
     "3.14's datetime says which value is out of range and what the range is: 'month must be "
     "in 1..12, not 13', 'day 30 must be in range 1..29 for month 2 in year 2024', 'year must "
     "be in 1..9999, not 10000'; 2.7's names the field", names_the_value, ((3, 14), None)),
    ("datetime overflows a C int",
     "3.15's datetime says 'Python int too large to convert to C int' of a field too large for "
     "it; 2.7's says it of a C long, or 'signed integer is greater than maximum'",
     overflows_an_int, ((3, 15), None)),
    ("str splits at \\x1c-\\x1f",
     "with text lines, 3.x's str.strip and str.split take \\x1c-\\x1f for whitespace; "
     "2.7's byte strings do not", splits_at_unicode_whitespace, EVERY_3X),
]


def rules_for(version):
    """The rules that hold for the 3.x interpreter of version (major, minor)."""
    return [(name, why, explains) for name, why, explains, (first, last) in RULES
            if (first is None or version >= first) and (last is None or version <= last)]


# Pieces that the mutations put into logs: stray non-UTF-8 bytes, line ends,
# NUL bytes, the characters of headers, and what only 3.x takes as digits or
# whitespace.
PIECES = [b"\xff", b"\xc3", b"\x80", b"\xc3\xa9", b"\r", b"\n", b"\r\n", b"\x00", b" ", b"\t",
          b"\x0b", b"\x0c", b"\x1c", b"\x1f", b":", b".", b"_", b"+", b"-", b"0", b"9", b"X",
          b"Iteration", b"Solver scaffolding done"]
DIGIT_RUNS = [18, 19, 20, 40, 200, 4300, 4301, 5000]


class PortableRandom(random.Random):
    """The same numbers under 2.7 and 3.x from the same seed: both draw the
    same random() floats, but 3.x's randint, choice and shuffle turn them
    into integers in another way, which this takes back to 2.7's."""

    def _randbelow(self, n):
        return int(self.random() * n)


def random_log(rng):
    """A log of ordinary lines, with month rollovers, some bad headers, a
    start line most of the time and any of the usual line ends."""
    month = rng.randint(1, 12)
    lines = [b"X%02d01 00:00:00.000000 set-up" % month]
    if rng.random() < 0.9:
        lines.append(b"X%02d01 00:00:01.000000 Solver scaffolding done" % month)
    for _ in range(rng.randint(0, 10)):
        if rng.random() < 0.15:
            month = rng.randint(1, month)  # a drop is a rollover
        if rng.random() < 0.2:
            lines.append(equivalence.random_header(rng).encode("latin-1"))
            continue
        lines.append(b"X%02d%02d %02d:%02d:%02d.%06d %s" % (
            month, rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59),
            rng.randint(0, 59), rng.randint(0, 999999), rng.choice([b"Iteration", b"note"])))
    ending = rng.choice([b"\n", b"\n", b"\r\n", b"\r"])
    text = ending.join(lines)
    return text + ending if rng.random() < 0.8 else text


def mutated(rng, log):
    data = log
    for _ in range(rng.randint(1, 4)):
        kind = rng.randint(0, 6)
        at = rng.randint(0, len(data))
        if kind == 0:
            data = data[:at] + rng.choice(PIECES) + data[at:]
        elif kind == 1:
            data = data[:at] + data[at + rng.randint(1, 3):]
        elif kind == 2:
            data = data[:at] + rng.choice([b"0", b"9"]) * rng.choice(DIGIT_RUNS) + data[at:]
        elif kind == 3:
            # An underscore between two digits.
            digits = [m.start() + 1 for m in re.finditer(b"[0-9](?=[0-9])", data)]
            if digits:
                at = rng.choice(digits)
                data = data[:at] + b"_" + data[at:]
        elif kind == 4:
            data = data.replace(b"Solver scaffolding done", b"Solver scaffolding", 1)
        elif kind == 5:
            data = data.rstrip(b"\r\n")
        else:
            lines = data.split(b"\n")
            rng.shuffle(lines)
            data = b"\n".join(lines)
    return data


def other_tests_logs():
    """(name, log) for the logs that the other tests convert."""
    logs = [("ACROSS_NEW_YEAR", fixtures.ACROSS_NEW_YEAR), ("DAMAGED", fixtures.DAMAGED),
            ("START", START)]
    logs += [("huge field %d" % n, START + line + b" Iteration\n")
             for n, (line, _, _) in enumerate(test_reliability.HugeFieldTest.cases(b"7" * 5000))]
    logs += [("bytes of no encoding", START + b"\xff\xfe\x00 Iteration\x00\n"),
             ("NUL in the microseconds", START + b"X0101 00:00:01.5\x00 Iteration\n"),
             ("a long line", START + b"X0101 00:00:02.0 " + b"x" * 10 ** 6 + b" Iteration\n"),
             ("many lines", START + b"X0101 00:00:00.000001 Iteration\n" * 30000),
             ("month 13", START + b"X0101 00:00:01.500000 Iteration 1\n"
              b"X1301 00:00:02.000000 Iteration 2, month out of range\n"),
             ("no-break spaces", START.replace(b"\n", b"\xa0\n") + b"\xa0X0101 00:00:01.5 Iteration\xa0\n"),
             ("early month before the start line", b"X0215 00:00:00.0 Iteration before the start\n"
              b"X0301 00:00:00.0 Solver scaffolding done\nX0301 00:00:10.0 Iteration\n"),
             ("no start line", b"X0101 00:00:00.0 Iteration 1\nX0101 00:00:01.0 scaffolding\n"),
             ("second parse fails", b"X1231 10:00:00.0 Solver scaffolding done\n"
              b"X1231 10:00:01.0 Iteration\nX0229 10:00:00.0 Iteration\n"),
             ("a rollover to the year 10000", START + b"X1201 00:00:00.0 Iteration\n"
              b"X0101 00:00:00.0 Iteration\n" * 8000)]
    # The rules' own cases, so that each is met whatever the random logs hold.
    logs += [("underscores in the day", START + b"X011_5 00:00:00.5 Iteration\n"),
             ("underscores in the seconds", START + b"X0101 00:00:1_0.5 Iteration\n"),
             ("4301 digits in the hour", START + b"X0101 " + b"1" * 4301 + b":00:00.0 Iteration\n"),
             ("4300 digits in the hour", START + b"X0101 " + b"1" * 4300 + b":00:00.0 Iteration\n"),
             ("5000 zeros in the microseconds", START + b"X0101 00:00:00." + b"0" * 5000 + b"1 Iteration\n"),
             ("4301 digits and a letter in the seconds", START + b"X0101 00:00:" + b"1" * 4301 + b"x.5 Iteration\n"),
             ("4301 digits in a dropped field", START + b"X0101 00:00:00:" + b"9" * 4301 + b".5 Iteration\n"),
             ("Arabic-Indic digits in the start line", b"X0101 00:00:00.0 set-up\n"
              + u"X05\u0662\u0663 1\u0664:07:09.5 Solver scaffolding done\n".encode("utf-8")),
             ("\\x1c between the header's tokens", b"X0101\x1c00:00:00.0 Solver scaffolding done\n")]
    return logs


def cases():
    """(name, log) for every log, made from fixed seeds."""
    for name, log in other_tests_logs():
        yield name, log
    for number, log in enumerate(equivalence.fixture_logs(PortableRandom)):
        yield "equivalence log %d" % number, log if isinstance(log, bytes) else log.encode("latin-1")
    rng = PortableRandom(20261224)
    for number in range(1000):
        yield "random log %d" % number, random_log(rng)
    for number in range(3000):
        yield "mutated log %d" % number, mutated(rng, random_log(rng))


def modes(log):
    """A log converts under both; text lines are for the logs that read as
    text the same on both editions, or whose digits only 3.x's text has."""
    if not re.search(b"[\x80-\xff]", log) or re.search(b"\xd9[\xa0-\xa9]", log):
        return ["convert", "start"]
    return ["convert"]


def work_of(directory):
    """Writes every log into directory; returns (logs, work, fingerprint):
    logs is [(name, log)], work is [(case number, mode, path of the log)],
    and fingerprint tells one set of logs and modes from another."""
    logs, work = [], []
    digest = hashlib.sha256()
    for number, (name, log) in enumerate(cases()):
        logs.append((name, log))
        path = os.path.join(directory, "log%d" % number)
        with open(path, "wb") as f:
            f.write(log)
        for mode in modes(log):
            work.append((number, mode, path))
            digest.update(mode.encode("ascii") + b"\0" + log + b"\0")
    return logs, work, digest.hexdigest()


def output(directory, number):
    return os.path.join(directory, "out", str(number))


def run_batch(python, directory, work):
    """python once over all of work; returns [(outcome, output file bytes
    or None)], one for each item of work, and an error text or None."""
    manifest = os.path.join(directory, "manifest")
    os.mkdir(os.path.join(directory, "out"))
    # Some conversions meet an output file that is there already: one that
    # gets no start time must leave it as it is.
    for number in range(0, len(work), 7):
        with open(output(directory, number), "wb") as f:
            f.write(b"keep me\n")
    with open(manifest, "w") as f:
        for number, (_, mode, path) in enumerate(work):
            f.write(json.dumps([mode, path, output(directory, number)]) + "\n")
    process = subprocess.Popen([python, os.path.join(HERE, "edition_outcomes.py"), manifest],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate()
    if process.returncode != 0:
        return None, err.decode("utf-8", "replace")
    outcomes = [json.loads(line) for line in out.decode("ascii").splitlines()]
    if len(outcomes) != len(work):
        return None, "%d outcomes for %d logs" % (len(outcomes), len(work))
    results = []
    for number, outcome in enumerate(outcomes):
        written = None
        if os.path.exists(output(directory, number)):
            with open(output(directory, number), "rb") as f:
                written = f.read()
        results.append((outcome, written))
    return results, None


def as_json(result):
    """A result as JSON holds it, and back: the output's bytes as latin-1."""
    outcome, written = result
    return [outcome, None if written is None else written.decode("latin-1")]


def from_json(item):
    outcome, written = item
    return outcome, None if written is None else written.encode("latin-1")


def write_reference(path):
    """The 2.7 outcomes of every log, into path."""
    directory = tempfile.mkdtemp(prefix="tallyspan-editions-")
    try:
        _, work, fingerprint = work_of(directory)
        results, error = run_batch(sys.executable, directory, work)
    finally:
        shutil.rmtree(directory)
    if error:
        sys.stderr.write("test_editions: the 2.7 outcomes could not be made:\n%s\n" % error)
        return 1
    if not os.path.isdir(os.path.dirname(os.path.abspath(path))):
        os.makedirs(os.path.dirname(os.path.abspath(path)))
    with open(path + ".new", "w") as f:
        json.dump({"fingerprint": fingerprint, "results": [as_json(r) for r in results]}, f)
    os.rename(path + ".new", path)
    print("test_editions: the 2.7 outcomes of %d logs are in %s" % (len(results), path))
    return 0


def compare(work, logs, reference, edition, rules):
    """(counts of the rules used and of "same", unexplained differences)."""
    used = collections.Counter()
    unexplained = []
    for index, (number, mode, _) in enumerate(work):
        if reference[index] == edition[index]:
            used["same"] += 1
            continue
        difference = Difference(mode, logs[number][1], reference[index], edition[index])
        rule = [name for name, _, explains in rules if explains(difference)]
        if rule:
            used[rule[0]] += 1
        else:
            unexplained.append((logs[number][0], difference))
    return used, unexplained


@unittest.skipIf(sys.version_info[0] < 3, "2.7 is the reference that the 3.x editions meet")
class EditionsTest(support.ModuleTestCase):

    def test_editions_agree_but_for_the_rules(self):
        self.assertTrue(REFERENCE, "TALLYSPAN_EDITION_REFERENCE names no file of 2.7 outcomes")
        self.assertTrue(os.path.exists(REFERENCE), "no 2.7 outcomes in %s: %s" % (REFERENCE, REMAKE))
        with open(REFERENCE) as f:
            reference = json.load(f)
        directory = self.make_directory()
        logs, work, fingerprint = work_of(directory)
        self.assertEqual(reference["fingerprint"], fingerprint,
                         "the 2.7 outcomes in %s are of other logs: %s" % (REFERENCE, REMAKE))
        edition, error = run_batch(sys.executable, directory, work)
        self.assertIsNone(error)
        rules = rules_for(VERSION)
        used, unexplained = compare(work, logs, [from_json(item) for item in reference["results"]],
                                    edition, rules)
        if unexplained:
            self.fail("%d of %d results differ beyond the rules of %d.%d; the first of them:\n%s" % (
                len(unexplained), len(work), VERSION[0], VERSION[1], "\n".join(
                    "%s, %s: %r\n  2.7: %r\n  %d.%d: %r" % (
                        name, d.mode, d.log[:300], self.shown(d.reference), VERSION[0], VERSION[1],
                        self.shown(d.edition))
                    for name, d in unexplained[:10])))
        # The logs reach every rule of this interpreter, and most of them
        # agree outright.
        self.assertEqual(sorted(name for name in used if name != "same"),
                         sorted(name for name, _, _ in rules))
        self.assertGreater(used["same"], 0.8 * len(work))
        self.assertGreater(len(logs), 5000)

    @staticmethod
    def shown(result):
        outcome, written = result
        return outcome, written if written is None or len(written) < 200 else written[:200] + b"..."


if __name__ == "__main__":
    if sys.argv[1:2] == ["--write-reference"] and len(sys.argv) == 3:
        sys.exit(write_reference(sys.argv[2]))
    support.main()
