"""Runs a fixed set of cases through whichever build of log.tallyspan is first
on the path and prints what each gave, one repr line per case.

    python2.7 equivalence.py OUTPUT_DIRECTORY

test_equivalence.py runs it with the normal build and with the build
without fast paths, and compares the lines. The cases are the tests' fixture
logs and header lines, and some thousands of random and mutated ones, made
from fixed seeds so that both runs see the same inputs.
"""

import os
import random
import sys
import traceback

import fixtures

SOURCE_FILE = "log\\tallyspan.py"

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


def entries(tb):
    return [(name, line) for filename, line, name, text in traceback.extract_tb(tb)
            if filename == SOURCE_FILE]


def outcome(function, *args):
    try:
        result = function(*args)
    except Exception as error:
        return ("raises", type(error).__name__, str(error), entries(sys.exc_info()[2]))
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
        yield line, years[number % len(years)] if number % 5 == 0 else 2024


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


def fixture_logs():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "examples", "solver.log"), "rb") as f:
        yield f.read()
    yield ""
    yield fixtures.ACROSS_NEW_YEAR
    yield fixtures.DAMAGED
    yield "X0510 10:00:00.0 Solver scaffolding done\n"
    yield "X0510 10:00:00.0 Solver scaffolding done Iteration\n\x00\xff Iteration\n"
    yield ("X1231 23:59:50.0 Solver scaffolding done\nX1231 23:59:59.5 Iteration\n"
           "X0101 00:00:00.25 Iteration\nX0229 00:00:00.0 Iteration\n")
    rng = random.Random(1223)
    for _ in range(1500):
        yield random_log(rng)


def conversion_cases(directory):
    for number, text in enumerate(fixture_logs()):
        path = os.path.join(directory, "log%d" % number)
        with open(path, "wb") as f:
            f.write(text)
        yield number, path


def main():
    import log.tallyspan as tallyspan
    directory = sys.argv[1]
    write = sys.stdout.write
    for line, year in header_cases():
        write(repr(("parse", line, year, outcome(tallyspan.extract_datetime_from_line,
                                                 line, year))) + "\n")
    namespace = vars(tallyspan)
    real_year = namespace["get_log_created_year"]
    years = [2024, 2023, 9999, 1]
    output = os.path.join(directory, "out")
    for number, path in conversion_cases(directory):
        # The year as an ordinary caller may pin it; every fourth case reads
        # it from the file as the module does.
        year = years[number % len(years)]
        namespace["get_log_created_year"] = (real_year if number % 5 == 4
                                             else lambda path, year=year: year)
        if os.path.exists(output):
            os.remove(output)
        result = outcome(tallyspan.tallyspan, path, output)
        written = open(output, "rb").read() if os.path.exists(output) else None
        write(repr(("convert", number, result, written)) + "\n")
    namespace["get_log_created_year"] = real_year


if __name__ == "__main__":
    main()
