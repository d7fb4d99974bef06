"""Reference leaks, under the debug interpreter (python2.7-dbg, or
python3.11-dbg for the 3.x edition).

Each kind of call, on its success path and on its error paths, is repeated
many times after a warm-up; the interpreter's total reference count must not
grow with the repetitions.
"""

from __future__ import print_function

import gc
import os
import shutil
import sys
import tempfile
import unittest

from fixtures import FakeFileManager

# Before support, which imports the module.
EDITION = sys.version_info[0]
builtins = __import__({2: "__builtin__", 3: "builtins"}[EDITION])
# The mode in which the module opens its input.
READ_MODE = {2: "r", 3: "rb"}[EDITION]

# The `with` protocol's branches need an open of the test's own, which the
# module only uses if it is there when the module is initialised. "real"
# hands out the interpreter's own files, which 2.7's byte-level read takes.
real_open = builtins.open
open_behaviour = ["plain"]


def test_open(path, mode):
    if mode == READ_MODE and open_behaviour[0] != "real":
        return FakeFileManager(real_open(path, mode), open_behaviour[0])
    return real_open(path, mode)


builtins.open = test_open
import log.tallyspan as tallyspan  # noqa: E402  (after the open above)
builtins.open = real_open
import support  # noqa: E402  (it imports the module too)
import test_isolation  # noqa: E402

REPEATS = 300
WARM_UP = 30
ROUNDS = 3
# A leak of one reference per call grows the count by REPEATS in every
# round. The interpreter's own caches grow it now and then by a count that
# does not scale with the calls (3.13 by up to about a hundred, in one round
# of several): the least growth of a few rounds, against half the calls,
# tells the two apart.
LIMIT = REPEATS // 2


def load_dynamic(name, path):
    """Initialises the extension module at path as name, anew each time
    (3.12 has no imp)."""
    if EDITION == 2:
        import imp
        return imp.load_dynamic(name, path)
    import importlib.machinery
    import importlib.util
    loader = importlib.machinery.ExtensionFileLoader(name, path)
    module = importlib.util.module_from_spec(
        importlib.util.spec_from_file_location(name, path, loader=loader))
    loader.exec_module(module)
    return module


def growth(call):
    for _ in range(WARM_UP):
        call()
    gc.collect()
    before = sys.gettotalrefcount()
    for _ in range(REPEATS):
        call()
    gc.collect()
    return sys.gettotalrefcount() - before


def least_growth(call):
    return min(growth(call) for _ in range(ROUNDS))


def forget_handled():
    """Drops the exception last handled: 2.7 keeps it in sys.exc_info()
    after the except clause, 3.x drops it there itself."""
    if EDITION < 3:
        sys.exc_clear()


def raising(function, *args, **kwargs):
    def call():
        try:
            function(*args, **kwargs)
        except Exception:
            pass
        forget_handled()
    return call


def succeeding(function, *args, **kwargs):
    return lambda: function(*args, **kwargs)


def with_behaviour(behaviour, call):
    def run():
        open_behaviour[0] = behaviour
        try:
            call()
        finally:
            open_behaviour[0] = "plain"
    return run


class LeakTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="tallyspan-leaks-")
        cls.log = cls.path("run.log", "X1231 23:59:50.0 Solver scaffolding done\n"
                           "X1231 23:59:59.0 Iteration 1\nX0101 00:00:01.0 Iteration 2\n"
                           "X0101 00:00:02.0 no iteration\n")
        cls.no_start = cls.path("no-start.log", "X0101 00:00:01.0 Iteration 1\n")
        cls.bad_line = cls.path("bad.log", "X0101 00:00:00.0 Solver scaffolding done\n"
                                "X0101 00:00:01.0 Iteration\nX01 00:00:01.0 Iteration\n")
        cls.huge_line = cls.path("huge.log", "X0101 00:00:00.0 Solver scaffolding done\n"
                                 "X0101 00:00:%s.0 Iteration\n" % ("9" * 5000))
        cls.output = os.path.join(cls.directory, "out.txt")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory)

    @classmethod
    def path(cls, name, text):
        path = os.path.join(cls.directory, name)
        with real_open(path, "w") as f:
            f.write(text)
        return path

    def check(self, cases):
        failures = []
        for name, call in cases:
            grown = least_growth(call)
            print("%-45s %+d references over %d calls" % (name, grown, REPEATS), file=sys.stderr)
            if grown > LIMIT:
                failures.append((name, grown))
        self.assertEqual(failures, [])

    def test_a_leak_of_one_reference_per_call_is_seen(self):
        # The criterion itself: a call that keeps one reference more each
        # time must fail the check.
        import ctypes
        kept = object()
        increment = ctypes.pythonapi.Py_IncRef
        increment.argtypes = [ctypes.py_object]
        leaking = lambda: increment(kept)
        self.assertGreater(least_growth(leaking), LIMIT)

    def test_parser(self):
        parse = tallyspan.extract_datetime_from_line
        self.check([
            ("parse", succeeding(parse, b"X0523 14:07:09.000250 Iteration", 2021)),
            ("parse by keyword", succeeding(parse, line=b"X0523 14:07:09.5", year=2021)),
            ("parse unicode", succeeding(parse, u"X0523 14:07:09.5", 2021)),
            ("parse a bytearray", succeeding(parse, bytearray(b"X0523 14:07:09.5"), 2021)),
        ] + [("parse fails: %r" % line, raising(parse, line, year)) for line, year in [
            (b"", 2021), (b"X", 2021), (b"X05 1", 2021), (b"X0523", 2021), (b"X0523 1:2", 2021),
            (b"X0523 1:2:x.5", 2021), (b"X0523 1:2:3.", 2021), (b"X0523 1:2:3.5", "y"),
            (b"X1323 1:2:3.5", 2021), (u"X0523 1:2:x.5", 2021), (None, 2021)]])

    def test_binding(self):
        convert = tallyspan.tallyspan
        self.check([
            ("too few", raising(convert, "a")),
            ("too many with keywords", raising(convert, "a", "b", "c", input_file="x")),
            ("missing keyword", raising(convert, "a", outputfile="x")),
            ("multiple values", raising(convert, "a", "b", output_file="x")),
            ("unexpected keyword", raising(convert, input_file="a", output_file="b", mode="w")),
            ("unicode unexpected", raising(convert, "a", "b", **{u"mode": 1})),
            ("unencodable keyword", raising(convert, "a", "b", **{u"\xe9": 1})),
            ("keyword with a NUL byte", raising(convert, "a", "b", **{"output_file\x00": 1})),
            # Through a call of the test's own: raising() would reject the
            # key itself.
            ("keyword not a string", raising(lambda: convert("a", "b", **{1: 2}))),
        ])

    def test_start_time_and_year(self):
        lines = [b"x\n", b"  X0301 01:02:03.4 Solver scaffolding done\r\n"]

        def without_os():
            with support.patched_namespace(os=support.DELETED):
                raising(tallyspan.get_log_created_year, self.log)()
        self.check([
            ("year", succeeding(tallyspan.get_log_created_year, self.log)),
            ("year of a missing file", raising(tallyspan.get_log_created_year, "/nonexistent")),
            ("year without os", without_os),
            ("start time", succeeding(tallyspan.get_start_time, lines, 2021)),
            ("start time from an iterator", succeeding(tallyspan.get_start_time, iter(lines), 1)),
            ("no start time", succeeding(tallyspan.get_start_time, [b"a", b"b"], 2021)),
            ("start time from text lines", succeeding(tallyspan.get_start_time,
                                                      [line.decode() for line in lines], 2021)),
            ("start time not iterable", raising(tallyspan.get_start_time, None, 2021)),
            ("start line unreadable", raising(tallyspan.get_start_time,
                                              [b"Solver scaffolding done"], 2021)),
        ])

    def test_conversion(self):
        convert = tallyspan.tallyspan
        self.check([
            ("convert", succeeding(convert, self.log, self.output)),
            ("no start line", raising(convert, self.no_start, self.output)),
            ("bad iteration line", raising(convert, self.bad_line, self.output)),
            ("output cannot be opened", raising(convert, self.log, self.directory)),
            ("input cannot be opened", with_behaviour("real", raising(convert, "/nonexistent",
                                                                      self.output))),
            ("read fails", with_behaviour("read fails", raising(convert, self.log, self.output))),
            ("exit drops the error", with_behaviour("exit drops",
                                                    raising(convert, self.log, self.output))),
            ("exit raises", with_behaviour("exit raises", raising(convert, self.log,
                                                                  self.output))),
        ])

    def test_fast_conversion(self):
        # The interpreter's own files: the byte-level read, search and write.
        parse = tallyspan.extract_datetime_from_line
        search = tallyspan.get_start_time

        def with_name(name, value, call):
            def run():
                with support.patched_namespace(**{name: value}):
                    call()
            return run
        real = lambda call: with_behaviour("real", call)
        self.check([
            ("fast convert", real(succeeding(tallyspan.tallyspan, self.log, self.output))),
            ("fast convert, no start line", real(raising(tallyspan.tallyspan, self.no_start,
                                                         self.output))),
            ("fast convert, bad iteration line", real(raising(tallyspan.tallyspan, self.bad_line,
                                                              self.output))),
            ("fast convert to a full device", real(raising(tallyspan.tallyspan, self.log,
                                                           "/dev/full"))),
            ("fast convert, foreign parser", real(with_name(
                "extract_datetime_from_line", lambda line, year: parse(line, year),
                succeeding(tallyspan.tallyspan, self.log, self.output)))),
            ("fast convert, foreign start search", real(with_name(
                "get_start_time", lambda lines, year: search(lines, year),
                succeeding(tallyspan.tallyspan, self.log, self.output)))),
            ("fast convert, huge field", real(raising(tallyspan.tallyspan, self.huge_line,
                                                      self.output))),
            ("parse a huge field", raising(parse, "X0101 00:00:%s.5" % ("9" * 5000), 2021)),
        ])

    def test_failed_initialisation(self):
        # The interpreter hands a module file that it has loaded once back
        # from its cache without initialising it again: a copy of the file
        # elsewhere is initialised at each import, and fails at each one.
        copy = os.path.join(self.directory, os.path.basename(tallyspan.__file__))
        shutil.copy(tallyspan.__file__, copy)
        real_import = builtins.__import__

        def failing_import(name, *rest):
            if name == "sys":
                raise ImportError("no sys")
            return real_import(name, *rest)

        # How many imports failed with each message; counted so that the
        # record holds the same references after each.
        failures = {}

        def failed_import():
            builtins.__import__ = failing_import
            try:
                load_dynamic("log.tallyspan", copy)
            except ImportError as error:
                failures[str(error)] = failures.get(str(error), 0) + 1
            finally:
                builtins.__import__ = real_import
                sys.modules["log.tallyspan"] = tallyspan
            forget_handled()
        self.check([("failed initialisation", failed_import)])
        self.assertEqual(failures, {"no sys": ROUNDS * (WARM_UP + REPEATS)})

    @unittest.skipIf(EDITION == 2, "2.7 keeps every module that it has initialised for the life "
                     "of the process")
    def test_initialisation(self):
        # Each load of the file is a module of its own with a state of its
        # own, all of which goes with the module.
        def fresh_module():
            module = load_dynamic("log.tallyspan", tallyspan.__file__)
            module.get_start_time([b"X0301 01:02:03.4 Solver scaffolding done"], 2021)
        self.check([("initialisation", fresh_module)])

    @unittest.skipUnless(test_isolation.subinterpreter_kinds(),
                         "this interpreter makes no subinterpreters from Python code")
    def test_calls_in_subinterpreters(self):
        cases = []
        for kind, make, run, destroy in test_isolation.subinterpreter_kinds():
            interpreter = make()
            self.addCleanup(destroy, interpreter)
            run(interpreter, "import log.tallyspan as t\n")
            cases += [
                ("%s subinterpreter: convert" % kind, succeeding(
                    run, interpreter, "t.tallyspan(%r, %r)\n" % (self.log, self.output))),
                ("%s subinterpreter: parse fails" % kind, succeeding(
                    run, interpreter, "try:\n    t.extract_datetime_from_line(b'X01', 1)\n"
                    "except ValueError:\n    pass\n")),
            ]
        self.check(cases)


class ReinitialisationLeakTest(test_isolation.IsolationTestCase):

    def test_rounds_keep_nothing(self):
        # The interpreter itself keeps a little more after each round of
        # finalise and initialise; the module must keep nothing: the
        # growth from round to round is the interpreter's own, measured
        # with the same steps without the module. A state left behind (the
        # constants, the function type, the code objects) is hundreds of
        # references a round.
        rounds = test_isolation.ReinitialisationTest("run_rounds")
        rounds.environment = self.environment
        rounds.make_directory = self.make_directory
        _, refs = rounds.run_rounds(test_isolation.PROBE)
        _, baseline_refs = rounds.run_rounds(test_isolation.BASELINE)
        growth = per_round_growth(refs) - per_round_growth(baseline_refs)
        print("%-45s %+.1f references a round" % ("re-initialisation", growth), file=sys.stderr)
        self.assertLess(growth, 20, (refs, baseline_refs))


def per_round_growth(refs):
    """The total's mean growth per round, as the main interpreter sees it at
    the start of each, after the first rounds (whose growth includes what
    stays for the process)."""
    totals = [total for kind, _, total in refs if kind == "main"]
    return float(totals[-1] - totals[2]) / (len(totals) - 3)


if __name__ == "__main__":
    if not hasattr(sys, "gettotalrefcount"):
        sys.exit("leaks.py needs a debug interpreter: python2.7-dbg, or python3.11-dbg")
    unittest.main(verbosity=2)
