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

import support
from fixtures import DAMAGED, START
from support import tallyspan

ENTRY = "log.tallyspan.tallyspan"
PARSE_ENTRY = "log.tallyspan.extract_datetime_from_line"
BUILDS = [os.environ["PYTHONPATH"], os.environ["TALLYSPAN_GENERIC_PATH"]]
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


class InterruptTest(support.ModuleTestCase):

    @classmethod
    def setUpClass(cls):
        cls.directory = support.tempfile.mkdtemp(prefix="tallyspan-interrupt-")
        cls.log = os.path.join(cls.directory, "big.log")
        block = b"".join(b"X0101 00:%02d:%02d.%06d Iteration\n" % (i // 60 % 60, i % 60, i)
                        for i in range(3000))
        with open(cls.log, "wb") as f:
            f.write(START)
            for _ in range(1000):
                f.write(block)
        cls.full = os.path.join(cls.directory, "full.out")
        tallyspan.tallyspan(cls.log, cls.full)
        with open(cls.full, "rb") as f:
            cls.full_output = f.read()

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
            self.assertEqual(ast.literal_eval(out.strip()), [(ENTRY, 53)])
            self.assertPartial(output)

    def test_program_ends_as_an_interrupted_script(self):
        output = os.path.join(self.directory, "program.out")
        process = subprocess.Popen([support.PROGRAM, self.log, output],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        while not os.path.exists(output) or os.path.getsize(output) == 0:
            time.sleep(0.001)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate()
        self.assertEqual((process.returncode, out), (1, ""))
        self.assertTrue(err.startswith("Traceback (most recent call last):\n"), err)
        self.assertTrue(err.endswith("\nKeyboardInterrupt\n"), err)
        self.assertIn('line 53, in log.tallyspan.tallyspan', err)
        self.assertPartial(output)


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
        expected = ("ValueError", "invalid literal for int() with base 10: 'xx'",
                    [(ENTRY, 56), (PARSE_ENTRY, 10)])
        for build in BUILDS:
            for output, limit in [("/dev/full", "-"), (small, "5")]:
                status, out, err = support.run_python(code, args=[log_path, output, limit],
                                                      env={"PYTHONPATH": build})
                self.assertEqual((status, ast.literal_eval(out.strip())), (0, expected), err)
                self.assertIn("close failed in file object destructor", err)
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


HUGE = "9" * 10 ** 7


class HugeFieldTest(support.ModuleTestCase):
    """A field of ten million digits gets the outcome that its value would
    give, without converting it."""

    CASES = [
        # (line, expected exception, message, line reported)
        ("X05%s 14:07:09.5" % HUGE, OverflowError, "Python int too large to convert to C long", 18),
        ("X0523 %s:07:09.5" % HUGE, OverflowError, "Python int too large to convert to C long", 18),
        ("X0523 14:-%s:09.5" % HUGE, OverflowError, "Python int too large to convert to C long", 18),
        ("X0523 14:07:%s.5" % HUGE, OverflowError, "Python int too large to convert to C long", 18),
        ("X0523 14:07:09.%s" % HUGE, OverflowError, "Python int too large to convert to C long", 18),
        ("X0523 14:07:09:%s.5" % HUGE, None, datetime.datetime(2024, 5, 23, 14, 7, 9, 5), None),
        ("X0523 14:07:%sx.5" % HUGE, ValueError,
         "invalid literal for int() with base 10: %r" % (HUGE[:199] + "9"), 13),
        # An earlier failure comes first, as it would.
        ("X05ab 14:07:%s.5" % HUGE, ValueError, "invalid literal for int() with base 10: 'ab'", 10),
        ("X0523 14:%s:09.5" % HUGE, OverflowError, "Python int too large to convert to C long", 18),
    ]

    def test_each_field_position(self):
        parse = tallyspan.extract_datetime_from_line
        for line, error, expected, reported in self.CASES:
            if error is None:
                self.assertEqual(parse(line, 2024), expected)
                continue
            value = self.assertFails(error, [(PARSE_ENTRY, reported)], parse, line, 2024)
            self.assertEqual(str(value), expected)

    def test_another_callable_gets_the_value_in_full(self):
        digits = "7" * 1500
        received = []
        fake = type(sys)("datetime")
        fake.datetime = lambda *args: received.append(args) or "made"
        self.patch_namespace(datetime=fake)
        self.assertEqual(tallyspan.extract_datetime_from_line("X0523 14:07:%s.5" % digits, 2024),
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
             ("ValueError", "null byte in argument for int()", [(ENTRY, 56), (PARSE_ENTRY, 17)])),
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
        writer = subprocess.Popen(["sh", "-c", 'printf "%s" "$1" > "$2"', "sh",
                                   START + b"X0101 00:01:00.0 Iteration\n", fifo])
        self.assertEqual(self.convert(fifo, os.path.join(directory, "out")), b"60.000000\n")
        writer.wait()
        self.assertEqual(self.convert(directory, os.path.join(directory, "out2")),
                         ("IOError", "[Errno 21] Is a directory: %r" % directory, [(ENTRY, 45)]))
        self.assertFalse(os.path.exists(os.path.join(directory, "out2")))

    def test_output_path_names_the_input(self):
        log_path = self.write_file("run.log", START + b"X0101 00:00:03.0 Iteration\n")
        self.assertEqual(self.convert(log_path, log_path), b"3.000000\n")

    def test_output_in_a_missing_directory(self):
        log_path = self.write_file("run.log", START)
        missing = os.path.join(self.make_directory(), "no", "out")
        self.assertEqual(self.convert(log_path, missing),
                         ("IOError", "[Errno 2] No such file or directory: %r" % missing,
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
        self.assertEqual([ast.literal_eval(line) for line in out.splitlines()],
                         [(13, [(ENTRY, 45)]), (13, [(ENTRY, 52)])])
        self.assertEqual(os.listdir(read_only), [])

    def test_keyword_with_a_nul_byte(self):
        error = self.assertFails(TypeError, [(ENTRY, 44)], tallyspan.tallyspan, "a", "b",
                                 **{"mo\x00de": 1})
        self.assertEqual(str(error), "tallyspan() got an unexpected keyword argument 'mo\x00de'")


if __name__ == "__main__":
    support.main()
