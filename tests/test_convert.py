"""tallyspan: the whole-log conversion."""

import datetime
import os

import support
from fixtures import ACROSS_NEW_YEAR, ACROSS_NEW_YEAR_OUTPUT, FakeFileManager
from support import builtins, tallyspan

ENTRY = "log.tallyspan.tallyspan"
PARSE_ENTRY = "log.tallyspan.extract_datetime_from_line"

class ConversionTest(support.ModuleTestCase):

    def convert(self, log_text):
        directory = self.make_directory()
        log_path = self.write_file("run.log", log_text, directory)
        output_path = os.path.join(directory, "out.txt")
        self.assertIsNone(tallyspan.tallyspan(log_path, output_path))
        with open(output_path, "rb") as f:
            return f.read()

    def test_outputs(self):
        cases = [
            (ACROSS_NEW_YEAR, ACROSS_NEW_YEAR_OUTPUT),
            (b"X0510 10:00:00.0 Solver scaffolding done\nX0510 10:00:01.5 done\n", b""),
            (b"X0510 10:00:00.0 Solver scaffolding done Iteration\n", b"0.000000\n"),
            (b"X0510 10:00:00.0 Solver scaffolding done\r\nX0510 10:01:30.500000 Iteration\r\n"
             b"X0510 09:59:58.750000 Iteration\r\n", b"90.500000\n-1.250000\n"),
            (b"X0510 10:00:00.0 Solver scaffolding done\nX0510 10:00:00.1 Iteration",
             b"0.000001\n"),
            # The input is read as bytes on every edition: a lone "\r" ends
            # no line, and bytes that are no UTF-8 are read as they are.
            (b"X0510 10:00:00.0 Solver scaffolding done\rX0510 10:00:05.0 Iteration\n",
             b"0.000000\n"),
            (b"X0510 10:00:00.0 Solver scaffolding done \xff\xfe\n"
             b"X0510 10:00:01.0 \xe9\x80 Iteration \x00\x80\n", b"1.000000\n"),
        ]
        for log_text, expected in cases:
            self.assertEqual((log_text, self.convert(log_text)), (log_text, expected))

    def test_early_month_before_the_start_line_is_a_rollover(self):
        log_text = (b"X0215 00:00:00.0 Iteration before the start\n"
                    b"X0301 00:00:00.0 Solver scaffolding done\n"
                    b"X0301 00:00:10.0 Iteration\n")
        directory = self.make_directory()
        log_path = self.write_file("run.log", log_text, directory)
        output_path = os.path.join(directory, "out.txt")
        tallyspan.tallyspan(log_path, output_path)
        year = tallyspan.get_log_created_year(log_path)
        start = datetime.datetime(year, 3, 1)
        expected = [datetime.datetime(year + 1, 2, 15) - start,
                    datetime.datetime(year + 1, 3, 1, 0, 0, 10) - start]
        with open(output_path) as f:
            self.assertEqual(f.read(), "".join("%f\n" % d.total_seconds() for d in expected))

    def test_missing_start_line_leaves_the_output_alone(self):
        for log_text in [b"", b"X0101 00:00:00.0 Iteration 1\nX0101 00:00:01.0 scaffolding\n"]:
            directory = self.make_directory()
            log_path = self.write_file("run.log", log_text, directory)
            existing = self.write_file("existing.txt", b"keep me\n", directory)
            absent = os.path.join(directory, "absent.txt")
            for output_path in (existing, absent):
                error = self.assertFails(AssertionError, [(ENTRY, 49)], tallyspan.tallyspan,
                                         log_path, output_path)
                self.assertEqual(str(error), "Start time not found")
            with open(existing) as f:
                self.assertEqual(f.read(), "keep me\n")
            self.assertFalse(os.path.exists(absent))

    def test_optimised_interpreter_still_checks_the_start_line(self):
        directory = self.make_directory()
        log_path = self.write_file("run.log", b"X0101 00:00:00.0 Iteration 1\n", directory)
        existing = self.write_file("existing.txt", b"keep me\n", directory)
        status, out, err = support.run_python(support.child_code('''
            import log.tallyspan
            assert False, "asserts are on"
            try:
                log.tallyspan.tallyspan(sys.argv[1], sys.argv[2])
            except AssertionError as error:
                print(repr((str(error), module_entries(sys.exc_info()[2]))))
        '''), args=[log_path, existing], python_flags=["-O"])
        self.assertEqual(status, 0, err)
        self.assertEqual(support.literal_output(out), ("Start time not found", [(ENTRY, 49)]))
        with open(existing) as f:
            self.assertEqual(f.read(), "keep me\n")

    def test_parse_failure_keeps_the_earlier_values(self):
        cases = [
            (b"X0510 10:00:00.0 Solver scaffolding done\nX0510 10:00:01.0 Iteration\n"
             b"X0510 10:00:02.0 Iteration\nX05 10:00:03.0 Iteration\nX0510 10:00:04.0 Iteration\n",
             [(ENTRY, 56), (PARSE_ENTRY, 10)], "1.000000\n2.000000\n"),
            # Only the second parse fails: 29 February exists in 2024, and
            # the raised year 2025 has none.
            (b"X1231 10:00:00.0 Solver scaffolding done\nX1231 10:00:01.0 Iteration\n"
             b"X0229 10:00:00.0 Iteration\n",
             [(ENTRY, 61), (PARSE_ENTRY, 18)], "1.000000\n"),
        ]
        self.patch_namespace(get_log_created_year=lambda path: 2024)
        for log_text, entries, kept in cases:
            directory = self.make_directory()
            log_path = self.write_file("run.log", log_text, directory)
            output_path = os.path.join(directory, "out.txt")
            self.assertFails(ValueError, entries, tallyspan.tallyspan, log_path, output_path)
            with open(output_path) as f:
                self.assertEqual(f.read(), kept)

    def test_open_failures(self):
        directory = self.make_directory()
        log_path = self.write_file("run.log", b"X0510 10:00:00.0 Solver scaffolding done\n",
                                   directory)
        missing = os.path.join(directory, "missing.log")
        error = self.assertFails(IOError, [(ENTRY, 45)], tallyspan.tallyspan, missing,
                                 os.path.join(directory, "out.txt"))
        self.assertEqual(error.filename, missing)
        self.assertFalse(os.path.exists(os.path.join(directory, "out.txt")))
        error = self.assertFails(IOError, [(ENTRY, 52)], tallyspan.tallyspan, log_path, directory)
        self.assertEqual(error.filename, directory)

    def test_read_failure_is_reported_at_46_then_45(self):
        error = self.assertFails(IOError, [(ENTRY, 45), (ENTRY, 46)], tallyspan.tallyspan,
                                 "/proc/self/mem", os.path.join(self.make_directory(), "out"))
        self.assertEqual(error.errno, 5)

    def test_open_is_the_builtin_found_at_initialisation(self):
        calls = []

        def replacement(*args):
            calls.append(args)
            raise AssertionError("the replaced open was used")
        directory = self.make_directory()
        log_path = self.write_file("run.log", b"X0510 10:00:00.0 Solver scaffolding done "
                                   b"Iteration\n", directory)
        output_path = os.path.join(directory, "out.txt")
        real_open = builtins.open
        self.addCleanup(setattr, builtins, "open", real_open)
        builtins.open = replacement
        self.patch_namespace(open=replacement)
        tallyspan.tallyspan(log_path, output_path)
        with real_open(output_path) as f:
            self.assertEqual(f.read(), "0.000000\n")
        self.assertEqual(calls, [])

    def test_failures_in_the_loop(self):
        class Elapsed(object):
            def __init__(self, seconds):
                self.seconds = seconds

            def total_seconds(self):
                return self.seconds

        class Stamp(object):
            def __init__(self, month, seconds=0.0):
                self.month = month
                self.seconds = seconds

            def __sub__(self, other):
                return Elapsed(self.seconds)

        class NoSubtraction(object):
            month = 5

        class BadMonth(object):
            def __lt__(self, other):
                raise KeyError("month")

        cases = [
            # (year, stamps returned by the parses: start line first), exception, line
            (2020, [Stamp(5), Stamp(5, "x")], TypeError, 65),
            (2020, [Stamp(5), object()], AttributeError, 59),
            (2020, [Stamp(5), Stamp(BadMonth())], KeyError, 59),
            ("y", [Stamp(5), Stamp(4)], TypeError, 60),
            (2020, [Stamp(5), NoSubtraction()], TypeError, 64),
        ]
        log_text = b"Solver scaffolding done\nIteration one\n"
        for year, stamps, error, line in cases:
            pending = list(stamps)
            directory = self.make_directory()
            log_path = self.write_file("run.log", log_text, directory)
            with support.patched_namespace(
                    extract_datetime_from_line=lambda text, year: pending.pop(0),
                    get_log_created_year=lambda path, year=year: year):
                self.assertFails(error, [(ENTRY, line)], tallyspan.tallyspan, log_path,
                                 os.path.join(directory, "out.txt"))

    def test_rollover_raises_the_year_once_per_drop(self):
        parse = tallyspan.extract_datetime_from_line
        years = []

        def recording_parse(line, year):
            years.append(year)
            return parse(line, year)
        self.patch_namespace(extract_datetime_from_line=recording_parse,
                             get_log_created_year=lambda path: 2010)
        output = self.convert(b"X1101 00:00:00.0 Solver scaffolding done\n"
                              b"X1201 00:00:00.0 Iteration\nX0101 00:00:00.0 Iteration\n"
                              b"X0301 00:00:00.0 Iteration\nX0201 00:00:00.0 Iteration\n")
        self.assertEqual(years, [2010, 2010, 2010, 2011, 2011, 2011, 2012])
        start = datetime.datetime(2010, 11, 1)
        stamps = [datetime.datetime(2010, 12, 1), datetime.datetime(2011, 1, 1),
                  datetime.datetime(2011, 3, 1), datetime.datetime(2012, 2, 1)]
        self.assertEqual(output, b"".join(b"%f\n" % (d - start).total_seconds() for d in stamps))


# The mode in which the conversion opens its input: Python 3 reads bytes, so
# that every log converts as in 2.7.
INPUT_MODE = {2: "r", 3: "rb"}[support.EDITION]

CHILD = r'''
builtins = __import__(BUILTINS_NAME)
real_open = builtins.open
calls = []

class NoEnterOnType(object):
    def __init__(self, path):
        self.__enter__ = lambda: self
    def __exit__(self, *exc):
        calls.append("exit")

class NoExit(object):
    def __enter__(self):
        calls.append("enter")

class OldStyle:
    def __init__(self, path):
        self.manager = FakeFileManager(real_open(path, INPUT_MODE), "plain", calls)
        self.__enter__ = self.manager.__enter__
        self.__exit__ = self.manager.__exit__

def fake_file(behaviour):
    return lambda path: FakeFileManager(real_open(path, INPUT_MODE), behaviour, calls)

MAKERS = dict((behaviour, fake_file(behaviour)) for behaviour in FakeFileManager.BEHAVIOURS)
MAKERS.update({
    "enter on instance": NoEnterOnType,
    "no exit": lambda path: NoExit(),
    "old style": OldStyle,
})
current = []

def opening(path, mode):
    calls.append(("open", mode))
    return MAKERS[current[0]](path) if mode == INPUT_MODE else real_open(path, mode)
builtins.open = opening
import log.tallyspan

def outcome():
    try:
        log.tallyspan.tallyspan(sys.argv[1], sys.argv[2])
    except Exception as error:
        return (type(error).__name__, str(error), module_entries(sys.exc_info()[2]))
    return "ok"

results = []
for kind in sys.argv[3:]:
    current[:] = [kind]
    del calls[:]
    results.append((outcome(), list(calls), sys.exc_info()[0]))
print(repr(results))
'''


class WithProtocolTest(support.ModuleTestCase):
    """The input stage, with an `open` that the child installs before the
    module is imported (the module keeps the open it finds then)."""

    def test_input_stage(self):
        no_error = ("exit", None, "NoneType", "NoneType", None)
        # Python 3's IOError is OSError.
        io_error = IOError.__name__
        read_error = ("exit", io_error, io_error, "traceback", io_error)
        opened, output_opened = ("open", INPUT_MODE), ("open", "w")
        cases = [
            ("plain", "ok", [opened, "enter", no_error, output_opened]),
            ("read fails", (io_error, "read failed", [(ENTRY, 45), (ENTRY, 46)]),
             [opened, "enter", read_error]),
            ("exit drops", ("UnboundLocalError",
                            "local variable 'lines' referenced before assignment",
                            [(ENTRY, 48)]), [opened, "enter", read_error]),
            ("exit raises", ("KeyError", "'from exit'", [(ENTRY, 45)]),
             [opened, "enter", read_error]),
            ("enter on instance", ("AttributeError", "__enter__", [(ENTRY, 45)]), [opened]),
            ("no exit", ("AttributeError", "__exit__", [(ENTRY, 45)]), [opened]),
            # Python 3 has no old-style classes: the class is an ordinary
            # one, whose instance's own methods are not looked at, and
            # __exit__ is looked up first.
            ("old style", {2: ("ok", [opened, "enter", no_error, output_opened]),
                           3: (("AttributeError", "__exit__", [(ENTRY, 45)]), [opened])}),
        ]
        directory = self.make_directory()
        log_path = self.write_file("run.log", b"X0510 10:00:00.0 Solver scaffolding done\n"
                                   b"X0510 10:00:01.0 Iteration\n", directory)
        status, out, err = support.run_python(
            support.child_code("BUILTINS_NAME = %r\nINPUT_MODE = %r\n" % (
                support.BUILTINS_NAME, INPUT_MODE) + CHILD, FakeFileManager),
            args=[log_path, os.path.join(directory, "out.txt")] + [c[0] for c in cases])
        self.assertEqual(status, 0, err)
        results = support.literal_output(out)
        for case, result in zip(cases, results):
            kind, expected = case[0], case[1:]
            if isinstance(expected[0], dict):
                expected = expected[0][support.EDITION]
            # After the call, no exception is left as the one being handled.
            self.assertEqual((kind, result), (kind, tuple(expected) + (None,)))
        self.assertEqual(len(results), len(cases))


if __name__ == "__main__":
    support.main()
