"""Failures that a user meets at once: an interrupt part-way through a large
log, a destructor failing while an exception unwinds, huge digit strings,
and hostile input and output files."""

import ast
import datetime
import os
import signal
import subprocess
import sys
import time
import unittest

import support
from fixtures import DAMAGED, START
from support import EDITION, tallyspan

ENTRY = "log.tallyspan.tallyspan"
PARSE_ENTRY = "log.tallyspan.extract_datetime_from_line"
BUILDS = [os.environ["PYTHONPATH"], os.environ["TALLYSPAN_GENERIC_PATH"]]
# Where a module call notices an interrupt that another thread sends: 2.7's
# file objects write without running the signal handlers, so the loop's own
# check between lines notices it; 3.x's buffered writer runs the handlers
# after each write to the file, and the other thread gets the interpreter
# only while such a write waits, so the write itself raises.
INTERRUPTED_AT = {2: 53, 3: 65}[EDITION]
# Where the program notices an interrupt from another process: between lines,
# or, on 3.x, in a write whose buffered writer has just passed its buffer to
# the file, whichever runs the handlers first after the signal arrives.
PROGRAM_INTERRUPTED_AT = {2: [53], 3: [53, 65]}[EDITION]
# What the interpreter writes when a file object that is released cannot
# write the values it still holds, and the flags that make it say so: 3.x
# reports it only in its development mode (3.14 always, in other words).
if EDITION == 2:
    RELEASE_FAILED = "close failed in file object destructor"
elif sys.version_info < (3, 14):
    RELEASE_FAILED = "Exception ignored in: <_io.TextIOWrapper name={0!r}"
else:
    RELEASE_FAILED = "Exception ignored while finalizing file <_io.TextIOWrapper name={0!r}"
REPORTING_RELEASE = {2: (), 3: ("-X", "dev")}[EDITION]
# Waits in a second thread until the conversion has written something, then
# interrupts the process, as Ctrl-C would.
INTERRUPTED_CALL = support.child_code(r'''
    import os, signal, threading, time
    import log.tallyspan
    def interrupt():
        while not os.path.exists(sys.argv[2]) or os.path.getsize(sys.argv[2]) == 0:
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGINT)
    threading.Thread(target=interrupt).start()
    try:
        log.tallyspan.tallyspan(sys.argv[1], sys.argv[2])
    except KeyboardInterrupt:
        print(repr(module_entries(sys.exc_info()[2])))
''')


def write_log_and_output(cls, prefix, name, chunks):
    """Gives the test class a directory of its own holding a log (the start
    line, then `chunks`) and the module's whole output for it, which the
    runs under test are compared with."""
    cls.directory = support.tempfile.mkdtemp(prefix=prefix)
    cls.log = os.path.join(cls.directory, name)
    with open(cls.log, "wb") as f:
        f.write(START)
        f.writelines(chunks)
    cls.full = os.path.join(cls.directory, "full.out")
    tallyspan.tallyspan(cls.log, cls.full)
    with open(cls.full, "rb") as f:
        cls.full_output = f.read()


class InterruptTest(support.ModuleTestCase):

    @classmethod
    def setUpClass(cls):
        block = b"".join(b"X0101 00:%02d:%02d.%06d Iteration\n" % (i // 60 % 60, i % 60, i)
                        for i in range(3000))
        write_log_and_output(cls, "tallyspan-interrupt-", "big.log", [block] * 1000)

    @classmethod
    def tearDownClass(cls):
        support.shutil.rmtree(cls.directory)

    def assertPartial(self, output_path):
        with open(output_path, "rb") as f:
            partial = f.read()
        self.assertTrue(0 < len(partial) < len(self.full_output), len(partial))
        self.assertTrue(self.full_output.startswith(partial))

    def test_module_call_stops_at_the_line_where_the_interrupt_is_noticed(self):
        for number, build in enumerate(BUILDS):
            output = os.path.join(self.directory, "module%d.out" % number)
            status, out, err = support.run_python(INTERRUPTED_CALL, args=[self.log, output],
                                                  env={"PYTHONPATH": build})
            self.assertEqual(status, 0, err)
            self.assertEqual(ast.literal_eval(support.text(out).strip()),
                             [(ENTRY, INTERRUPTED_AT)])
            self.assertPartial(output)

    def test_program_ends_as_an_interrupted_script(self):
        output = os.path.join(self.directory, "program.out")
        process = subprocess.Popen([support.PROGRAM, self.log, output],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        while not os.path.exists(output) or os.path.getsize(output) == 0:
            time.sleep(0.001)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate()
        err = support.text(err)
        self.assertEqual((process.returncode, out), (1, b""))
        self.assertTrue(err.startswith("Traceback (most recent call last):\n"), err)
        self.assertTrue(err.endswith("\nKeyboardInterrupt\n"), err)
        self.assertTrue(any('line %d, in log.tallyspan.tallyspan' % line in err
                            for line in PROGRAM_INTERRUPTED_AT), err)
        self.assertPartial(output)


# A handler that, when the conversion under way has written something
# (a watching process signals it), acts on it: rebinds the parser to one
# of the caller's, raises, or closes the output's descriptor. Where the
# lines then are is up to the timing, so each build is checked for what
# must hold wherever that is. Prints (ran, outcome, lines seen by the
# caller's parser).
HANDLER_PART_WAY = support.child_code(r'''
    import locale, os, shutil, signal, subprocess
    import log.tallyspan as t
    action, ran, seen, over = sys.argv[3], [], [], []
    real = t.extract_datetime_from_line
    # The log as the handler changes it in place: emptied; its lines made
    # shorter (the later ones move); its headers an hour on (none moves).
    CHANGES = {"empty": lambda data: b"",
               "shorten": lambda data: data.replace(b" Iteration ", b" Iteration"),
               "headers": lambda data: data.replace(b" 00:", b" 01:")}
    if action in CHANGES:
        shutil.copy(sys.argv[1], sys.argv[2] + ".log")
        sys.argv[1] = sys.argv[2] + ".log"
    def parser(line, year):
        seen.append(line)
        return real(line, year)
    def handler(number, frame):
        if over:
            return
        ran.append(number)
        if action == "rebind":
            t.extract_datetime_from_line = parser
        elif action == "locale":
            locale.setlocale(locale.LC_CTYPE, "wide")
            t.extract_datetime_from_line = parser
        elif action == "raise":
            raise RuntimeError("from the handler")
        elif action in CHANGES:
            with open(sys.argv[1], "rb") as f:
                data = CHANGES[action](f.read())
            with open(sys.argv[1], "r+b") as f:
                f.write(data)
                f.truncate()
            t.extract_datetime_from_line = parser
        else:
            for name in os.listdir("/proc/self/fd"):
                if os.path.realpath("/proc/self/fd/" + name) == os.path.realpath(sys.argv[2]):
                    os.close(int(name))
    signal.signal(signal.SIGUSR1, handler)
    # The signal comes from a process of its own as soon as the output has
    # bytes: a thread of this one would wait for the interpreter lock, which
    # the conversion leaves only in its writes, and could come after the end.
    # (A plain shell, which stops should this process end first: a
    # sanitizer's runtime, preloaded for the interpreter, would crash it.)
    watch = 'while [ ! -s "$1" ]; do kill -0 "$2" 2>/dev/null || exit; done; kill -USR1 "$2"'
    plain = dict((name, value) for name, value in os.environ.items() if name != "LD_PRELOAD")
    watcher = subprocess.Popen(["/bin/sh", "-c", watch, "sh", sys.argv[2], str(os.getpid())],
                               env=plain)
    try:
        t.tallyspan(sys.argv[1], sys.argv[2])
        result = None
    except Exception as error:
        result = (type(error).__name__, module_entries(sys.exc_info()[2]), str(error))
    over.append(True)
    watcher.kill()
    watcher.wait()
    print(repr((bool(ran), result, seen)))
''')


def outside_the_call(result, seen):
    """Whether the handler ran too late to reach the module: the call
    returned, or the exception has no entry of the module's."""
    return result is None or not result[1]


def after_the_lines(result, seen):
    """Whether the handler ran only once the lines were done: outside the
    call, or while the output was closed (line 66) on a busy machine."""
    return outside_the_call(result, seen) or result[1][-1][1] == 66


class HandlerPartWayTest(support.ModuleTestCase):
    """A signal handler that changes what the conversion uses, or ends it,
    part-way through the lines: from there on every line goes as the
    statements take it, under both builds."""

    @classmethod
    def setUpClass(cls):
        # Each line ends with a no-break space, which only the locale "wide"
        # counts as whitespace.
        lines = [b"X0101 00:%02d:%02d.%06d Iteration %d\xa0\n" % (i // 60 % 60, i % 60, i, i)
                 for i in range(200000)]
        write_log_and_output(cls, "tallyspan-handler-", "run.log", lines)
        cls.calls = [START.strip()] + [line.strip() for line in lines]
        cls.locales = support.locale_directory(cls.directory)

    @classmethod
    def tearDownClass(cls):
        support.shutil.rmtree(cls.directory)

    def run_action(self, action, too_late=lambda result, seen: False):
        """(outcome, lines seen, output) of each build, each with the handler
        run at some point of the conversion (and not `too_late` for it)."""
        results = []
        for number, build in enumerate(BUILDS):
            output = os.path.join(self.directory, "%s%d.out" % (action, number))
            # On a busy machine the signal may come only after the end:
            # that run is taken again.
            for _ in range(5):
                # The handler's signal waits for this file to fill.
                if os.path.exists(output):
                    os.remove(output)
                status, out, err = support.run_python(HANDLER_PART_WAY,
                                                      args=[self.log, output, action],
                                                      env={"PYTHONPATH": build,
                                                           "LOCPATH": self.locales})
                self.assertEqual(status, 0, support.text(err))
                ran, result, seen = ast.literal_eval(support.text(out).strip())
                if ran and not too_late(result, seen):
                    break
            self.assertTrue(ran, build)
            with open(output, "rb") as f:
                results.append((result, seen, f.read()))
        return results

    def assert_parser_gets_every_line_after(self, action, as_seen=lambda line: line):
        """The caller's parser, put in place by the handler, got the lines
        from some point on, in order, none left out, each stripped (and then
        `as_seen`), and the output is whole."""
        not_part_way = lambda result, seen: not 0 < len(seen) < len(self.calls)
        for result, seen, output in self.run_action(action, not_part_way):
            self.assertEqual(result, None)
            self.assertEqual(output, self.full_output)
            self.assertTrue(0 < len(seen) < len(self.calls), len(seen))
            expected = [as_seen(line) for line in self.calls[len(self.calls) - len(seen):]]
            # (A failing comparison of two long lists takes unittest minutes
            # to describe: the first difference says it.)
            first = next((n for n, pair in enumerate(zip(seen, expected)) if pair[0] != pair[1]),
                         None)
            self.assertIsNone(first, first is not None and (seen[first], expected[first]))

    def test_parser_rebound_part_way_gets_every_line_after(self):
        self.assert_parser_gets_every_line_after("rebind")

    def test_locale_changed_part_way(self):
        # From there on, 2.7's strip() takes the no-break spaces off, under
        # both builds; 3.x's byte strings keep to ASCII whitespace.
        self.assert_parser_gets_every_line_after(
            "locale", (lambda line: line.rstrip(b"\xa0")) if support.EDITION == 2 else
            (lambda line: line))

    def test_handler_that_raises_ends_the_conversion_where_it_runs(self):
        for result, seen, output in self.run_action("raise", after_the_lines):
            self.assertEqual(result[0], "RuntimeError")
            self.assertIn(result[1][-1][1], [53] + PROGRAM_INTERRUPTED_AT)
            self.assertTrue(0 < len(output) < len(self.full_output))
            self.assertTrue(self.full_output.startswith(output))

    def test_log_changed_part_way(self):
        # What the handler did could not be known before the read: the
        # lines read again are checked against what the read recorded.
        # The generic build has them all in its list; the fast one writes
        # them all, or stops with the error of a log changed under it,
        # keeping the values written before.
        for action in ["empty", "shorten", "headers"]:
            not_part_way = lambda result, seen: result is None and not 0 < len(seen) < len(
                self.calls)
            fast, generic = self.run_action(action, not_part_way)
            self.assertEqual(generic[0], None, action)
            self.assertEqual(generic[2], self.full_output, action)
            result, seen, output = fast
            self.assertTrue(self.full_output.startswith(output), action)
            if result is None:
                self.assertEqual(output, self.full_output, action)
                continue
            log = os.path.join(self.directory, "%s0.out.log" % action)
            self.assertEqual(result, ({2: "IOError", 3: "OSError"}[EDITION], [(ENTRY, 53)],
                                      "the log %r changed while it was being converted" % log),
                             action)
            # No line of the changed log reached the caller's parser.
            self.assertEqual(seen, [], action)

    def test_output_descriptor_closed_part_way(self):
        for result, seen, output in self.run_action("close", outside_the_call):
            self.assertIn(result[0], ["OSError", "IOError"])
            self.assertIn(result[1][-1], [(ENTRY, 65), (ENTRY, 66)])
            self.assertTrue(self.full_output.startswith(output))


GDB = "/usr/bin/gdb"
# Whether the thread that gdb stopped holds the interpreter lock: 2.7 has
# no PyGILState_Check(), but the thread that runs has the current state.
HOLDS_THE_LOCK = {2: "(long) _PyThreadState_Current != 0", 3: "(int) PyGILState_Check()"}[EDITION]


class ReadLeavesTheLockTest(support.ModuleTestCase):
    """Other threads run while the log is read, as they do while readlines()
    reads: the lock is left around each read(2)."""

    @unittest.skipUnless(os.path.exists(GDB), "needs gdb")
    @unittest.skipIf(any(runtime in os.environ.get("LD_PRELOAD", "")
                         for runtime in ("asan", "tsan")),
                     "the sanitizers' module needs their runtime, which gdb's child lacks")
    def test_the_lock_is_left_while_the_read_waits(self):
        directory = self.make_directory()
        log = self.write_file("run.log", START + b"X0101 00:00:01.0 Iteration\n" * 1000, directory)
        code = "import log.tallyspan as t; t.tallyspan(%r, %r)" % (
            log, os.path.join(directory, "out"))
        # The first read(2) that the module's read makes, under either build.
        status, out, err = support.run(
            [GDB, "-q", "-batch", "-ex", "set breakpoint pending on",
             "-ex", "break tallyspan::read_all", "-ex", "run", "-ex", "break read",
             "-ex", "continue", "-ex", "print 1000 + (%s)" % HOLDS_THE_LOCK, "-ex", "kill",
             "--args", sys.executable, "-c", code],
            env=dict(support.WITHOUT_SANITIZER, PYTHONPATH=os.environ["PYTHONPATH"]))
        self.assertEqual(status, 0, support.text(err))
        self.assertIn("read (", support.text(out))
        self.assertIn(" = 1000\n", support.text(out))


class UnwindingTest(support.ModuleTestCase):
    """What the module releases while an exception is pending cannot
    replace that exception."""

    def test_failing_flush_of_the_output_keeps_the_parse_error(self):
        log_path = self.write_file("damaged.log", DAMAGED)
        small = os.path.join(self.make_directory(), "small.out")
        code = support.child_code('''
            import resource, signal
            import log.tallyspan
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            if sys.argv[3] != "-":
                resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[3]),) * 2)
            try:
                log.tallyspan.tallyspan(sys.argv[1], sys.argv[2])
            except Exception as error:
                print(repr((type(error).__name__, str(error), module_entries(sys.exc_info()[2]))))
        ''')
        expected = ("ValueError", "invalid literal for int() with base 10: %r" % b"xx",
                    [(ENTRY, 56), (PARSE_ENTRY, 10)])
        for build in BUILDS:
            for output, limit in [("/dev/full", "-"), (small, "5")]:
                status, out, err = support.run_python(code, args=[log_path, output, limit],
                                                      env={"PYTHONPATH": build},
                                                      python_flags=REPORTING_RELEASE)
                err = support.text(err)
                self.assertEqual((status, ast.literal_eval(support.text(out).strip())),
                                 (0, expected), err)
                self.assertIn(RELEASE_FAILED.format(output), err)
        # The file-size limit let the first five bytes through.
        with open(small, "rb") as f:
            self.assertEqual(f.read(), b"1.000")

    def test_raising_destructor_of_a_released_local(self):
        deleted = []

        class Year(object):
            def __del__(self):
                deleted.append(True)
                raise KeyError("from __del__")
        self.patch_namespace(get_log_created_year=lambda path: Year())
        log_path = self.write_file("run.log", START)
        output = os.path.join(self.make_directory(), "out")
        error = self.assertFails(TypeError, [(ENTRY, 48), ("log.tallyspan.get_start_time", 39),
                                             (PARSE_ENTRY, 18)], tallyspan.tallyspan,
                                 log_path, output)
        self.assertIn("integer", str(error))
        self.assertEqual(deleted, [True])


HUGE = b"9" * 10 ** 7
# As many digits as 3.x's int() converts in a moment once its limit on the
# digits it converts is lifted.
LIFTED_HUGE = b"9" * 10 ** 5
NO_DIGIT_LIMIT = "2.7's int() has no limit on the digits it converts"
# int()'s message for a field with a NUL byte, here b"5\x00".
NUL_IN_FIELD = {2: "null byte in argument for int()",
                3: "invalid literal for int() with base 10: b'5\\x00'"}[EDITION]
# The types of the exceptions that open raises when the path is a directory
# and when a directory on it is missing: 3.x has a subclass of OSError for
# each errno.
IS_A_DIRECTORY, NO_SUCH_FILE = {2: ("IOError", "IOError"),
                                3: ("IsADirectoryError", "FileNotFoundError")}[EDITION]


def invalid_literal(text):
    """int()'s message for text that is no integer: 2.7 shows the first 200
    bytes, 3.x the first 200 characters of the repr."""
    return "invalid literal for int() with base 10: " + {
        2: repr(text[:200]), 3: repr(text)[:200]}[EDITION]


class HugeFieldTest(support.ModuleTestCase):
    """A field of ten million digits gets the outcome that its value would
    give, without converting it; under 3.x's limit on the digits that int()
    converts, the limit's ValueError at the field's own line."""

    @staticmethod
    def cases(digits):
        """(line, outcome that the value gives, outcome under 3.x's limit):
        an outcome is a Timestamp, or (exception, message, line reported)."""
        # datetime's message for a field beyond its C type: 3.15 converts
        # each field to an int, earlier versions to a long.
        overflow = (OverflowError, "Python int too large to convert to C %s"
                    % ("int" if sys.version_info >= (3, 15) else "long"), 18)

        def over_limit(reported):
            return (ValueError, "Exceeds the limit (4300 digits) for integer string conversion: "
                    "value has %d digits; use sys.set_int_max_str_digits() to increase the limit"
                    % len(digits), reported)
        # 3.12 and later check that the text is a number before they count
        # its digits; 3.11 counts first.
        not_a_number = (ValueError, invalid_literal(digits + b"x"), 13)
        return [
            (b"X05%s 14:07:09.5" % digits, overflow, over_limit(10)),
            (b"X0523 %s:07:09.5" % digits, overflow, over_limit(13)),
            (b"X0523 14:-%s:09.5" % digits, overflow, over_limit(13)),
            (b"X0523 14:07:%s.5" % digits, overflow, over_limit(13)),
            (b"X0523 14:07:09.%s" % digits, overflow, over_limit(17)),
            (b"X0523 14:07:09:%s.5" % digits, datetime.datetime(2024, 5, 23, 14, 7, 9, 5),
             over_limit(13)),
            (b"X0523 14:07:%sx.5" % digits, not_a_number, over_limit(13) if
             sys.version_info[:2] < (3, 12) else not_a_number),
            # An earlier failure comes first, as it would.
            (b"X05ab 14:07:%s.5" % digits, (ValueError, invalid_literal(b"ab"), 10),
             (ValueError, invalid_literal(b"ab"), 10)),
            (b"X0523 14:%s:09.5" % digits, overflow, over_limit(13)),
        ]

    def check(self, cases):
        parse = tallyspan.extract_datetime_from_line
        for line, outcome in cases:
            if isinstance(outcome, datetime.datetime):
                self.assertEqual(parse(line, 2024), outcome)
                continue
            error, expected, reported = outcome
            value = self.assertFails(error, [(PARSE_ENTRY, reported)], parse, line, 2024)
            self.assertEqual(str(value), expected)

    def test_each_field_position(self):
        limited = EDITION >= 3
        self.check([(line, limited_outcome if limited else outcome)
                    for line, outcome, limited_outcome in self.cases(HUGE)])

    def test_each_field_position_with_the_limit_lifted(self):
        if EDITION < 3:
            self.skipTest(NO_DIGIT_LIMIT)
        self.addCleanup(sys.set_int_max_str_digits, sys.get_int_max_str_digits())
        sys.set_int_max_str_digits(0)
        self.check([(line, outcome) for line, outcome, _ in self.cases(LIFTED_HUGE)])

    def test_the_limit_is_read_at_each_conversion(self):
        # A field of as many digits as the limit allows converts; one more
        # digit than a lowered limit allows does not.
        if EDITION < 3:
            self.skipTest(NO_DIGIT_LIMIT)
        parse = tallyspan.extract_datetime_from_line
        line = b"X0523 14:07:09.%s" % (b"0" * 4299 + b"5")
        self.assertEqual(parse(line, 2024), datetime.datetime(2024, 5, 23, 14, 7, 9, 5))
        self.addCleanup(sys.set_int_max_str_digits, sys.get_int_max_str_digits())
        sys.set_int_max_str_digits(4299)
        value = self.assertFails(ValueError, [(PARSE_ENTRY, 17)], parse, line, 2024)
        self.assertIn("value has 4300 digits", str(value))

    def test_another_callable_gets_the_value_in_full(self):
        digits = b"7" * 1500
        received = []
        fake = type(sys)("datetime")
        fake.datetime = lambda *args: received.append(args) or "made"
        self.patch_namespace(datetime=fake)
        self.assertEqual(tallyspan.extract_datetime_from_line(b"X0523 14:07:%s.5" % digits, 2024),
                         "made")
        self.assertEqual(received, [(2024, 5, 23, 14, 7, int(digits), 5)])


class HostileFilesTest(support.ModuleTestCase):

    def convert(self, log_path, output_path):
        try:
            tallyspan.tallyspan(log_path, output_path)
        except Exception as error:
            return type(error).__name__, str(error), support.module_entries(sys.exc_info()[2])
        with open(output_path, "rb") as f:
            return f.read()

    def test_unusual_content(self):
        cases = [
            # bytes that no text decoding accepts, NUL bytes, a huge line
            (START + b"\xff\xfe\x00 Iteration\x00\n", ("ValueError", None, [(ENTRY, 56), (PARSE_ENTRY, 9)])),
            (START + b"X0101 00:00:01.5\x00 Iteration\n",
             ("ValueError", NUL_IN_FIELD, [(ENTRY, 56), (PARSE_ENTRY, 17)])),
            (START + b"X0101 00:00:02.0 " + b"x" * 10 ** 8 + b" Iteration\n", b"2.000000\n"),
            (START + b"X0101 00:00:00.000001 Iteration\n" * 3 * 10 ** 6,
             b"0.000001\n" * 3 * 10 ** 6),
        ]
        for text, expected in cases:
            directory = self.make_directory()
            result = self.convert(self.write_file("run.log", text, directory),
                                  os.path.join(directory, "out"))
            if isinstance(expected, tuple) and expected[1] is None:
                result = (result[0], None, result[2])
            self.assertEqual(result, expected)

    def test_input_files(self):
        directory = self.make_directory()
        fifo = os.path.join(directory, "fifo")
        os.mkfifo(fifo)
        # The writer is an interpreter: the shell does not start with the
        # ThreadSanitizer runtime preloaded (tools/sanitize --thread).
        write = "import sys; open(sys.argv[1], 'wb').write(%r)" % (
            START + b"X0101 00:01:00.0 Iteration\n")
        writer = subprocess.Popen([sys.executable, "-c", write, fifo])
        self.assertEqual(self.convert(fifo, os.path.join(directory, "out")), b"60.000000\n")
        writer.wait()
        self.assertEqual(self.convert(directory, os.path.join(directory, "out2")),
                         (IS_A_DIRECTORY, "[Errno 21] Is a directory: %r" % directory,
                          [(ENTRY, 45)]))
        self.assertFalse(os.path.exists(os.path.join(directory, "out2")))

    def test_output_path_names_the_input(self):
        log_path = self.write_file("run.log", START + b"X0101 00:00:03.0 Iteration\n")
        self.assertEqual(self.convert(log_path, log_path), b"3.000000\n")

    def test_output_in_a_missing_directory(self):
        log_path = self.write_file("run.log", START)
        missing = os.path.join(self.make_directory(), "no", "out")
        self.assertEqual(self.convert(log_path, missing),
                         (NO_SUCH_FILE, "[Errno 2] No such file or directory: %r" % missing,
                          [(ENTRY, 52)]))

    def test_permissions(self):
        # Root reads and writes anything: the checks run as an ordinary user.
        code = support.child_code('''
            import os
            import log.tallyspan
            for source, target in [(sys.argv[1], sys.argv[3]), (sys.argv[2], sys.argv[4])]:
                try:
                    log.tallyspan.tallyspan(source, target)
                except IOError as error:
                    print(repr((error.errno, module_entries(sys.exc_info()[2]))))
        ''')
        directory = self.make_directory()
        os.chmod(directory, 0o755)
        unreadable = self.write_file("unreadable.log", START, directory)
        os.chmod(unreadable, 0)
        readable = self.write_file("run.log", START, directory)
        os.chmod(readable, 0o644)
        read_only = os.path.join(directory, "read-only")
        os.mkdir(read_only, 0o555)
        # A copy of the package that the other user can read, wherever the
        # build tree is.
        package = os.path.join(directory, "package", "log")
        support.shutil.copytree(os.path.dirname(tallyspan.__file__), package)
        for path, dirs, files in os.walk(os.path.dirname(package)):
            os.chmod(path, 0o755)
            for name in files:
                os.chmod(os.path.join(path, name), 0o644)
        command = [sys.executable, "-c", code, unreadable, readable,
                   os.path.join(directory, "out"), os.path.join(read_only, "out")]
        as_user = (lambda: os.setuid(65534)) if os.geteuid() == 0 else None
        environment = dict(os.environ, PYTHONPATH=os.path.dirname(package))
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=as_user, cwd="/", env=environment)
        out, err = process.communicate()
        self.assertEqual(process.returncode, 0, err)
        self.assertEqual([ast.literal_eval(line) for line in support.text(out).splitlines()],
                         [(13, [(ENTRY, 45)]), (13, [(ENTRY, 52)])])
        self.assertEqual(os.listdir(read_only), [])

    def test_keyword_with_a_nul_byte(self):
        # A parameter's name followed by a NUL byte and more names no
        # parameter: the keyword's whole length counts.
        unexpected = "%s() got an unexpected keyword argument '%s'"
        cases = [
            (tallyspan.tallyspan, ("a", "b"), "mo\x00de", unexpected % ("tallyspan", "mo\x00de"),
             (ENTRY, 44)),
            (tallyspan.tallyspan, ("a", "b"), u"mo\x00de", unexpected % ("tallyspan", "mo\x00de"),
             (ENTRY, 44)),
            (tallyspan.tallyspan, ("a", "b"), "output_file\x00",
             unexpected % ("tallyspan", "output_file\x00"), (ENTRY, 44)),
            (tallyspan.extract_datetime_from_line, (), u"year\x00x",
             "extract_datetime_from_line() takes exactly 2 positional arguments (1 given)",
             (PARSE_ENTRY, 6)),
        ]
        for function, args, keyword, expected, entry in cases:
            keywords = {keyword: 1}
            if not args:
                keywords["line"] = b"X0523 14:07:09.5"
            error = self.assertFails(TypeError, [entry], function, *args, **keywords)
            self.assertEqual(str(error), expected)


if __name__ == "__main__":
    support.main()
