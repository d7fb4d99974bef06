"""Per-call figures of extract_datetime_from_line under the interpreter that
runs this script, against the peer's function (bench/peer.py) and a bare
datetime.datetime(...) call, on one well-formed line; and the time of a
header with a ten-million-digit field. bench/run.py runs it under each
edition; it runs alone too, under any interpreter the module is built for:

    python bench/per_call.py [--build DIR] [--rounds N] [--no-instructions]

The three calls are timed alike: each a call of a module's attribute, its
arguments held in local variables of the timing loop. In each round every
call is timed once (with the empty statement, which is the timing loop's
own cost), the rounds in orders of their own, so that a drift of the
machine's speed reaches all of them alike; a call's figure is its best time
over the rounds less the empty statement's best. Where valgrind is
installed, each call's instructions are counted too (callgrind, the loop's
own taken off the same way): they do not depend on what else the machine
is doing, and settle a comparison that a noisy machine's times cannot.
"""

import optparse
import os
import random
import re
import subprocess
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = "I0523 14:07:09.000250 [solve] Iteration 1 residual 1.0e-03"

# name: statement. The module's lines are the log's bytes; the peer reads
# text.
CALLS = [
    ("module", "module.extract_datetime_from_line(module_line, 2024)"),
    ("peer", "peer.extract_datetime_from_line(peer_line, 2024)"),
    ("constructor", "datetime.datetime(2024, 5, 23, 14, 7, 9, 250)"),
    ("empty", "pass"),
]
SETUP = "from __main__ import module, peer, datetime, module_line, peer_line"


def load(build):
    """Makes the names that SETUP imports, from the module in `build`."""
    sys.path[0:0] = [os.path.abspath(build), HERE]
    import datetime
    import log.tallyspan as module
    import peer
    namespace = sys.modules["__main__"].__dict__
    namespace.update(module=module, peer=peer, datetime=datetime, peer_line=LINE,
                     module_line=LINE.encode("ascii") if sys.version_info[0] >= 3 else LINE)


def timers():
    return dict((name, timeit.Timer(statement, SETUP)) for name, statement in CALLS)


def best_times(rounds):
    """Seconds per execution of each statement: the best of `rounds`
    timings of a number of executions that takes at least 20 ms."""
    timer = timers()
    numbers = {}
    for name, _ in CALLS:
        n = 1
        while timer[name].timeit(n) < 0.02:
            n *= 2
        numbers[name] = n
    best = dict((name, float("inf")) for name, _ in CALLS)
    for round_number in range(rounds):
        order = [name for name, _ in CALLS]
        random.Random(round_number).shuffle(order)
        for name in order:
            best[name] = min(best[name], timer[name].timeit(numbers[name]) / numbers[name])
    return best


def instructions(build):
    """Instructions per execution of each statement, or None without
    valgrind: the difference between two runs of different lengths, so that
    starting the interpreter cancels out. The runs go side by side."""
    try:
        subprocess.Popen(["valgrind", "--version"], stdout=subprocess.PIPE).communicate()
    except OSError:
        return None
    # The same hash seed for every run, so that dictionaries are laid out
    # alike.
    env = dict(os.environ, PYTHONHASHSEED="0")
    shorter, longer = 20000, 120000
    runs = {}
    for name, _ in CALLS:
        for count in (shorter, longer):
            command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                       sys.executable, os.path.abspath(__file__), "--build", build,
                       "--count", name, str(count)]
            runs[name, count] = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                                 stderr=subprocess.PIPE)
    collected = {}
    for (name, count), process in sorted(runs.items()):
        _, err = process.communicate()
        found = re.search(br"Collected : (\d+)", err)
        if process.returncode != 0 or found is None:
            sys.exit("per_call: %s under callgrind failed:\n%s"
                     % (name, err.decode("ascii", "replace")))
        collected[name, count] = int(found.group(1))
    return dict((name, (collected[name, longer] - collected[name, shorter])
                 / float(longer - shorter)) for name, _ in CALLS)


def huge_field_time():
    """Seconds per call on a header whose second field has ten million
    digits, which the module answers at once."""
    digits = "I0523 14:07:" + "9" * 10 ** 7 + ".5 Iteration"
    namespace = sys.modules["__main__"].__dict__
    namespace["huge_line"] = digits.encode("ascii") if sys.version_info[0] >= 3 else digits
    timer = timeit.Timer("try: module.extract_datetime_from_line(huge_line, 2024)\n"
                         "except (OverflowError, ValueError): pass",
                         "from __main__ import module, huge_line")
    return min(timer.repeat(5, 3)) / 3


def main():
    parser = optparse.OptionParser(usage=__doc__.split("\n\n")[1].strip())
    parser.add_option("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_option("--rounds", type="int", default=25)
    parser.add_option("--no-instructions", action="store_true")
    parser.add_option("--count", nargs=2, help=optparse.SUPPRESS_HELP)
    options, _ = parser.parse_args()
    load(options.build)
    if options.count:
        name, count = options.count
        timers()[name].timeit(int(count))
        return

    edition = "2.7" if sys.version_info[0] == 2 else "%d.%d" % sys.version_info[:2]
    best = best_times(options.rounds)
    loop = best["empty"]
    seconds = dict((name, best[name] - loop) for name, _ in CALLS)
    counts = None if options.no_instructions else instructions(options.build)
    if counts is not None:
        counts = dict((name, counts[name] - counts["empty"]) for name, _ in CALLS)
    module, peer, constructor = seconds["module"], seconds["peer"], seconds["constructor"]
    print("")
    print("extract_datetime_from_line under %s, one well-formed line (best of %d rounds, "
          "less the timing loop's %.4f us):" % (edition, options.rounds, loop * 1e6))
    line = "  module %.3f us, peer %.3f us per call: %.1f times faster" % (
        module * 1e6, peer * 1e6, peer / module)
    if counts is not None:
        line += "; %.0f and %.0f instructions: %.1f times fewer" % (
            counts["module"], counts["peer"], counts["peer"] / counts["module"])
    print(line)
    line = "  a bare datetime.datetime(...) call: %.3f us, %.2f times the module's" % (
        constructor * 1e6, constructor / module)
    if counts is not None:
        line += "; %.0f instructions, %.2f times the module's" % (
            counts["constructor"], counts["constructor"] / counts["module"])
    print(line)
    print("  a ten-million-digit second field: %.1f ms per call" % (huge_field_time() * 1e3))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
