"""Runs a fixed set of cases through whichever build of log.tallyspan is first
on the path and prints what each gave, one repr line per case.

    python2.7 equivalence.py OUTPUT_DIRECTORY    (or python3)

test_equivalence.py runs it with the normal build and with the build
without fast paths, and compares the lines. The cases are the tests' fixture
logs and header lines, and some thousands of random and mutated ones, made
from fixed seeds so that both runs see the same inputs. Then some of them
again, with each thing that the fast steps depend on varied: the type of the
year, a foreign get_start_time, a foreign datetime, and foreign functions
bound or given back part-way through a log.
"""

from __future__ import print_function

import datetime
import os
import random
import sys
import types

import fixtures
import support
from support import EDITION

GOOD_HEADERS = [
    "X0523 14:07:09.000250 Iteration 1",
    "D1231 23:59:59.999999 [solve] Iteration 4 residual 2.1e-01",
    "I0101 00:00:00.000000 Solver scaffolding done",
    "  \tX0229 \t  01:02:03.5\r\n",
    "X05023 1:2:3:4.0000005 Iteration",
    "70523 14:07:09.000250 Iteration",
    "X0101 00:00:00.000001 Iteration",
]
ALPHABET = "0123456789::..  \t\r\n\v\f+-xX\x00\xff\xc3\xa9"


def as_bytes(text):
    """The bytes of a case made as text, each character one byte: the type
    of the lines that the conversion reads, under either edition."""
    return text if isinstance(text, bytes) else text.encode("latin-1")


def outcome(function, *args):
    try:
        result = function(*args)
    except Exception as error:
        return ("raises", type(error).__name__, str(error),
                support.module_entries(sys.exc_info()[2]))
    return ("returns", repr(result))


def mutate(rng, text):
    chars = list(text)
    for _ in range(rng.randint(1, 3)):
        kind = rng.randint(0, 5)
        position = rng.randint(0, len(chars))
        if kind == 0 and chars:
            del chars[min(position, len(chars) - 1)]
        elif kind == 1:
            chars.insert(position, rng.choice(ALPHABET))
        elif kind == 2 and chars:
            chars[min(position, len(chars) - 1)] = rng.choice(ALPHABET)
        elif kind == 3:
            chars[position:position] = list("9" * rng.choice([18, 19, 20, 40]))
        elif kind == 4:
            chars[position:position] = list(rng.choice(["0", "00", "60", "24", "13", "1000000"]))
        else:
            chars[position:position] = list(rng.choice([" Iteration", "Iteration ", ":"]))
    return "".join(chars)


def random_header(rng):
    month = rng.choice(["01", "02", "04", "12", "00", "13", "2", "1"])
    day = rng.choice(["01", "28", "29", "30", "31", "32", "1", "001"])
    clock = ":".join(str(rng.choice([0, 9, 23, 24, 59, 60])) for _ in range(rng.choice([2, 3, 3, 4])))
    micro = rng.choice(["0", "5", "000250", "999999", "1000000", "0000005", ""])
    return "%s%s%s %s.%s %s" % (rng.choice("XDI7"), month, day, clock, micro,
                                rng.choice(["Iteration", "", "x"]))


def header_cases():
    rng = random.Random(20261223)
    lines = list(GOOD_HEADERS)
    lines += [mutate(rng, rng.choice(GOOD_HEADERS)) for _ in range(3000)]
    lines += [random_header(rng) for _ in range(2000)]
    years = [2024, 2023, 1, 9999, 0, 10000, 2 ** 40, -1]
    for number, line in enumerate(lines):
        yield as_bytes(line), years[number % len(years)] if number % 5 == 0 else 2024


def random_log(rng):
    start_month = rng.randint(1, 12)
    lines = ["X%02d01 00:00:00.000000 set-up" % start_month]
    if rng.random() < 0.9:
        lines.append("X%02d01 00:00:01.000000 Solver scaffolding done" % start_month)
    for _ in range(rng.randint(0, 12)):
        line = random_header(rng) if rng.random() < 0.3 else "X%02d%02d %02d:%02d:%02d.%06d %s" % (
            rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59),
            rng.randint(0, 59), rng.randint(0, 999999), rng.choice(["Iteration", "note"]))
        if rng.random() < 0.2:
            line = mutate(rng, line)
        lines.append(line)
    rng.shuffle(lines[1:])
    ending = rng.choice(["\n", "\r\n"])
    text = ending.join(lines)
    return text + ending if rng.random() < 0.8 else text


def fixture_logs(random_class=random.Random):
    """The fixture logs and 1500 random ones, drawn with random_class."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "examples", "solver.log"), "rb") as f:
        yield f.read()
    yield b""
    yield fixtures.ACROSS_NEW_YEAR
    yield fixtures.DAMAGED
    yield b"X0510 10:00:00.0 Solver scaffolding done\n"
    yield b"X0510 10:00:00.0 Solver scaffolding done Iteration\n\x00\xff Iteration\n"
    yield (b"X1231 23:59:50.0 Solver scaffolding done\nX1231 23:59:59.5 Iteration\n"
           b"X0101 00:00:00.25 Iteration\nX0229 00:00:00.0 Iteration\n")
    rng = random_class(1223)
    for _ in range(1500):
        yield as_bytes(random_log(rng))


def conversion_cases(directory):
    for number, text in enumerate(fixture_logs()):
        path = os.path.join(directory, "log%d" % number)
        with open(path, "wb") as f:
            f.write(text)
        yield number, path


def converted(path, output):
    """The outcome of converting the log at path, and the output written."""
    if os.path.exists(output):
        os.remove(output)
    result = outcome(support.tallyspan.tallyspan, path, output)
    written = open(output, "rb").read() if os.path.exists(output) else None
    return result, written


class Year(int):
    """A year of a subclass of int, as a caller's get_log_created_year may
    give one."""


# An integer type other than int: 2.7's long, and under 3.x, which has only
# the one, a subclass of it.
OTHER_INTEGER = long if EDITION < 3 else Year  # noqa: F821 (2.7's builtin)
# Years of the types a caller's get_log_created_year may return.
OTHER_YEARS = [OTHER_INTEGER(2024), OTHER_INTEGER(9999), True, False]
# How many of the logs are converted again under each variant.
VARIED_LOGS = 150


def other_header_cases():
    """Header lines for the years of OTHER_YEARS and for a stand-in datetime."""
    rng = random.Random(20261224)
    lines = GOOD_HEADERS + [mutate(rng, rng.choice(GOOD_HEADERS)) for _ in range(300)]
    for line in lines:
        for year in OTHER_YEARS + [OTHER_INTEGER(2 ** 40)]:
            yield as_bytes(line), year


def stand_in_datetime(record, at_call=None, then=None):
    """A module-like object for the name datetime: its datetime makes the
    standard Timestamp, and each call is recorded; then runs after the call
    numbered at_call."""
    module = types.ModuleType("datetime")
    calls = []

    def make(*args):
        calls.append(args)
        record.append(("datetime",) + args)
        made = datetime.datetime(*args)
        if len(calls) == at_call:
            then()
        return made
    module.datetime = make
    return module


def foreign_parser(record, at_call=None, then=None):
    """A parser of the caller's that records what it is given and hands it
    to the module's own; then runs after the call numbered at_call."""
    real = support.tallyspan.extract_datetime_from_line
    calls = []

    def parse(line, year):
        calls.append(line)
        record.append(("parse", line, year))
        parsed = real(line, year)
        if len(calls) == at_call:
            then()
        return parsed
    return parse


def foreign_start_search(path, record, change_lines=False):
    """A get_start_time of the caller's: it records the type of what it is
    given and whether that equals the log's lines, and may then change it."""
    real = support.tallyspan.get_start_time
    with open(path, "rb") as f:
        expected = f.readlines()

    def search(lines, year):
        record.append(("get_start_time", type(lines).__name__, lines == expected))
        found = real(lines, year)
        if change_lines:
            lines.reverse()
            lines.append(b"X0101 00:00:00.5 Iteration, added by the start search\n")
        return found
    return search


def bind(**names):
    """A function that binds names in the module's namespace."""
    return lambda: vars(support.tallyspan).update(names)


def pinned_year(year, then=None):
    """A get_log_created_year of the caller's that gives year, after then."""
    def get_year(path):
        if then:
            then()
        return year
    return get_year


def variants():
    """(name, make) for each variation of a conversion: make(path, record)
    gives the namespace changes for one conversion of the log at path, whose
    foreign functions record in the list record what they are given."""
    real_datetime = support.tallyspan.datetime
    real_parser = support.tallyspan.extract_datetime_from_line
    cases = []
    for year in OTHER_YEARS:
        cases += [
            ("year %r" % (year,), lambda path, record, year=year: {
                "get_log_created_year": pinned_year(year)}),
            # The year that a rollover raised, as a parser bound later sees it.
            ("year %r, a foreign parser bound at the second datetime call" % (year,),
             lambda path, record, year=year: {
                 "get_log_created_year": pinned_year(year),
                 "datetime": stand_in_datetime(record, 2, bind(
                     datetime=real_datetime,
                     extract_datetime_from_line=foreign_parser(record)))}),
        ]
    cases += [
        ("foreign start search", lambda path, record: {
            "get_start_time": foreign_start_search(path, record)}),
        ("foreign start search that changes the lines", lambda path, record: {
            "get_start_time": foreign_start_search(path, record, change_lines=True)}),
        ("foreign datetime", lambda path, record: {"datetime": stand_in_datetime(record)}),
        ("parser bound by get_log_created_year", lambda path, record: {
            "get_log_created_year": pinned_year(2024, bind(
                extract_datetime_from_line=foreign_parser(record)))}),
        ("datetime bound by get_log_created_year", lambda path, record: {
            "get_log_created_year": pinned_year(2024, bind(
                datetime=stand_in_datetime(record)))}),
    ]
    for at_call in [1, 2, 3]:
        cases += [
            ("foreign parser that gives the name back at its call %d" % at_call,
             lambda path, record, at_call=at_call: {
                 "extract_datetime_from_line": foreign_parser(
                     record, at_call, bind(extract_datetime_from_line=real_parser))}),
            ("foreign datetime that gives the name back at its call %d" % at_call,
             lambda path, record, at_call=at_call: {
                 "datetime": stand_in_datetime(record, at_call, bind(datetime=real_datetime))}),
            ("foreign datetime that binds a foreign parser at its call %d" % at_call,
             lambda path, record, at_call=at_call: {
                 "datetime": stand_in_datetime(record, at_call, bind(
                     datetime=real_datetime,
                     extract_datetime_from_line=foreign_parser(record)))}),
        ]
    return cases


def main():
    tallyspan = support.tallyspan
    directory = sys.argv[1]
    write = sys.stdout.write
    for line, year in header_cases():
        write(repr(("parse", line, year, outcome(tallyspan.extract_datetime_from_line,
                                                 line, year))) + "\n")
    real_year = tallyspan.get_log_created_year
    years = [2024, 2023, 9999, 1]
    output = os.path.join(directory, "out")
    for number, path in conversion_cases(directory):
        # The year as an ordinary caller may pin it; every fifth case reads
        # it from the file as the module does.
        year = years[number % len(years)]
        with support.patched_namespace(get_log_created_year=(
                real_year if number % 5 == 4 else lambda path, year=year: year)):
            result, written = converted(path, output)
        write(repr(("convert", number, result, written)) + "\n")

    # What the fast steps depend on, varied.
    for line, year in other_header_cases():
        write(repr(("parse", line, year, outcome(tallyspan.extract_datetime_from_line,
                                                 line, year))) + "\n")
        record = []
        with support.patched_namespace(datetime=stand_in_datetime(record)):
            result = outcome(tallyspan.extract_datetime_from_line, line, year)
        write(repr(("parse with a foreign datetime", line, year, result, record)) + "\n")
    for number, path in conversion_cases(directory):
        if number >= VARIED_LOGS:
            break
        for name, make in variants():
            record = []
            # A year pinned as above, unless the variant brings its own.
            with support.patched_namespace(get_log_created_year=lambda path: 2024):
                with support.patched_namespace(**make(path, record)):
                    result, written = converted(path, output)
            write(repr(("convert", name, number, result, written, record)) + "\n")


if __name__ == "__main__":
    main()
