"""Hostile callers: Python code that runs inside the module's own lookups and
reads (a key's __eq__, a codec, a signal handler), a locale with more
whitespace, too little memory, and a stand-in datetime module. Each case runs
in a fresh interpreter under the normal build and under the build without
fast paths: neither may crash, and both must report the very same thing."""

import os
import sys
import textwrap

import support
from support import EDITION

BUILDS = [os.environ["PYTHONPATH"], os.environ["TALLYSPAN_GENERIC_PATH"]]
UNDER_SANITIZER = "asan" in os.environ.get("LD_PRELOAD", "")

# Shared by every case: `outcome` of a call, `converted` output of a log.
PRELUDE = textwrap.dedent(r'''
    import atexit, datetime, os, shutil, tempfile, types
    work = tempfile.mkdtemp(prefix="tallyspan-hostile-")
    atexit.register(shutil.rmtree, work)
    GOOD = "X0523 14:07:09.000250 Iteration 1"
    LOG = ("X0101 00:00:00.000000 Solver scaffolding done\n"
           "X0101 00:00:01.500000 Iteration 1\n"
           "X1301 00:00:02.000000 Iteration 2, month out of range\n")
    CLEAN_LOG = LOG.replace("X1301", "X0101")

    def outcome(function, *args, **kwargs):
        try:
            result = function(*args, **kwargs)
        except BaseException as error:
            return ("raises", type(error).__name__, str(error), module_entries(sys.exc_info()[2]))
        return ("returns", repr(result))

    def log_file(text, name="run.log"):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("latin-1"))
        return path

    class Colliding(object):
        """A key with the hash of `name`: each comparison with it runs
        `action` (unless that is already running), and finds it unequal."""
        def __init__(self, name, action):
            self.name, self.action, self.running = name, action, False
        def __hash__(self):
            return hash(self.name)
        def __eq__(self, other):
            if not self.running:
                self.running = True
                try:
                    self.action()
                finally:
                    self.running = False
            return False

    def put_before(dictionary, name, key):
        """Stores `key` where a lookup of `name` meets it before `name`."""
        value = dictionary.pop(name)
        dictionary[key] = 0
        dictionary[name] = value

    # Gives the pipe `text`; once this process has taken all of it (the
    # bytes left in the pipe, FIONREAD on its end), and a moment more, sends
    # it SIGALRM, which then meets its read waiting for the rest; half a
    # second later, `text` again. A timer would fire wherever a slow start
    # on a busy machine had got to.
    WRITER = (
        "import fcntl, os, signal, struct, sys, termios, time\n"
        "sys.stdout.write(sys.argv[1]); sys.stdout.flush()\n"
        "while struct.unpack('i', fcntl.ioctl(1, termios.FIONREAD, b'\\0' * 4))[0]:\n"
        "    time.sleep(0.01)\n"
        "time.sleep(0.1)\n"
        "os.kill(int(sys.argv[2]), signal.SIGALRM)\n"
        "time.sleep(0.5)\n"
        "sys.stdout.write(sys.argv[1])\n")

    def log_on_stdin_in_two_parts(text):
        """Standard input becomes a pipe that gets `text`, then, when a read
        of it waits for more, SIGALRM, and then `text` again."""
        import subprocess
        writer = subprocess.Popen([sys.executable, "-c", WRITER, text, str(os.getpid())],
                                  stdout=subprocess.PIPE)
        os.dup2(writer.stdout.fileno(), 0)
        atexit.register(writer.wait)

    def converted(text, input_path=None):
        output = os.path.join(work, "out")
        result = outcome(t.tallyspan, input_path or log_file(text), output)
        data = open(output, "rb").read() if os.path.exists(output) else None
        return result, data
''')

CASES = {
    # A keyword's lookup runs a colliding key's __eq__, which takes a value
    # that binding had already found out of the dictionary.
    "keyword lookup frees a bound value": r'''
        d = {}
        d[Colliding("output_file", lambda: d.pop("input_file", None))] = 0
        d["output_file"] = "out.txt"
        d["input_file"] = "".join(["in", ".log"])
        print(outcome(lambda: t.tallyspan(**d)))
    ''',
    "keyword of a str subclass frees a bound value": r'''
        # What binding holds is freed, and its memory taken at once by a
        # string of the same size, so that a pointer kept to it would read
        # other bytes.
        reuse = []
        class S(str):
            __hash__ = str.__hash__
            def __eq__(self, other):
                if d.pop("line", None) is not None:
                    reuse.append("".join(["Y"] * len(GOOD)))
                return str.__eq__(self, other)
        d = {"line": GOOD[:-1] + GOOD[-1:]}
        d[S("year")] = 2024
        print(outcome(lambda: t.extract_datetime_from_line(**d)))
    ''',
    # Comparing a unicode keyword with a parameter's name decodes the name
    # with the default encoding, here a codec of Python code that empties
    # the dictionary being examined.
    "codec empties the keyword dictionary": r'''
        import codecs
        decoded, reuse = [], []
        def decode(data, errors="strict"):
            decoded.append(str(data))
            if len(decoded) > 1 and d:
                d.clear()
                reuse.extend([u"".join([u"z"] * 4), u"".join([u"z"] * 5)])
            return unicode(data, "ascii"), len(data)
        def encode(text, errors="strict"):
            return text.encode("ascii"), len(text)
        codecs.register(lambda name: codecs.CodecInfo(encode, decode, name=name)
                        if name == "hostile" else None)
        reload(sys)
        sys.setdefaultencoding("hostile")
        d = {u"".join([u"ye", u"ar"]): 2024, u"".join([u"ex", u"tra"]): 1}
        print(outcome(lambda: t.extract_datetime_from_line(GOOD, **d)), decoded)
    ''',
    # The fast parser follows `datetime` into a stand-in module, whose
    # dictionary has a key that rebinds `datetime` during the search and so
    # frees the module being searched.
    "stand-in datetime freed during its own lookup": r'''
        calls = []
        def rebind():
            calls.append(1)
            t.datetime = datetime
        def stand_in():
            module = types.ModuleType("datetime")
            module.__dict__[Colliding("datetime", rebind)] = 0
            module.datetime = datetime.datetime
            return module
        t.datetime = stand_in()
        print(outcome(t.extract_datetime_from_line, GOOD, 2024), len(calls))
        t.datetime = stand_in()
        print(converted(LOG), len(calls))
    ''',
    # A colliding key in the namespace counts every lookup of `datetime`
    # and rebinds it each time: the lookups must be as many, in the same
    # order, whether the header reads or a value is out of range.
    "namespace key counts datetime lookups": r'''
        calls = []
        class Other(object):
            datetime = datetime.datetime
        def rebind():
            calls.append(1)
            t.datetime = datetime if len(calls) % 2 else Other
        put_before(t.__dict__, "datetime", Colliding("datetime", rebind))
        t.datetime = datetime
        del calls[:]
        for line in [GOOD, "X1301 00:00:00.000000", "X0230 00:00:00.000000", GOOD]:
            print(outcome(t.extract_datetime_from_line, line, 2024), len(calls))
        print(converted(LOG), len(calls))
    ''',
    "namespace key counts parser lookups": r'''
        calls = []
        put_before(t.__dict__, "extract_datetime_from_line",
                   Colliding("extract_datetime_from_line", lambda: calls.append(1)))
        del calls[:]
        print(converted(CLEAN_LOG * 3), len(calls))
    ''',
    # sys.modules["datetime"] is consulted by nothing the functions do.
    "stand-in in sys.modules sees no lookup": r'''
        seen = []
        class Recorder(types.ModuleType):
            def __getattribute__(self, name):
                seen.append(name)
                return types.ModuleType.__getattribute__(self, name)
        sys.modules["datetime"] = Recorder("datetime")
        print(outcome(t.extract_datetime_from_line, GOOD, 2024), seen)
        print(converted(LOG), seen)
    ''',
    "module imported beside a stand-in datetime": r'''
        real = sys.modules["datetime"]
        sys.modules["datetime"] = types.ModuleType("datetime")
        import log.tallyspan as t
        sys.modules["datetime"] = real
        t.datetime = real
        print(outcome(t.extract_datetime_from_line, GOOD, 2024))
        print(converted(LOG))
    ''',
    # A read from a pipe interrupted by SIGALRM: the handler runs, and the
    # read goes on where it stopped, or ends with the handler's exception.
    "interrupted read goes on": r'''
        import signal
        handled = []
        signal.signal(signal.SIGALRM, lambda number, frame: handled.append(number))
        log_on_stdin_in_two_parts(CLEAN_LOG)
        print(converted(None, "/dev/stdin"), handled)
    ''',
    "interrupted read ends with the handler's error": r'''
        import signal
        def handler(number, frame):
            raise RuntimeError("from the handler")
        signal.signal(signal.SIGALRM, handler)
        log_on_stdin_in_two_parts(CLEAN_LOG)
        print(converted(None, "/dev/stdin"))
    ''',
    # The values are written in stretches: a write that fails part-way
    # through one must fail at the very same value, with the same bytes
    # written before it.
    "write fails part-way through the values": r'''
        import resource, signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        path = log_file(CLEAN_LOG + "".join(
            "X0101 00:%02d:%02d.%06d Iteration\n" % (i // 60 % 60, i % 60, i) for i in range(20000)))
        resource.setrlimit(resource.RLIMIT_FSIZE, (50001, resource.RLIM_INFINITY))
        # The output, released as the error unwinds, cannot write what it
        # still holds: 3.14 reports that (earlier versions stay silent), and
        # both builds must report the same.
        released = []
        sys.unraisablehook = lambda report: released.append(repr(report.exc_value))
        result, data = converted(None, path)
        print(result, len(data), repr(data[-30:]), released)
    ''',
    # The same at limits on either side of the sizes of the output's
    # buffers (a page, 8 KiB, 64 KiB), and on a full disk.
    "write fails at sizes around the buffers": r'''
        import resource, signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        # The output file that the module releases fails to write what it
        # holds; 3.13 reports that at once, and then it is part of the
        # comparison.
        if hasattr(sys, "unraisablehook"):
            sys.unraisablehook = lambda report: print("unraisable", repr(report.exc_value))
        path = log_file(CLEAN_LOG + "".join(
            "X0101 %02d:%02d:%02d.%06d Iteration\n" % (i // 3600, i // 60 % 60, i % 60, i)
            for i in range(8000)))
        unlimited = (resource.RLIM_INFINITY, resource.RLIM_INFINITY)
        for limit in [1, 10, 11, 4095, 4096, 4097, 8191, 8192, 8193, 12289, 16384, 16385,
                      65535, 65536, 65537, 100000]:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
            result, data = converted(None, path)
            resource.setrlimit(resource.RLIMIT_FSIZE, unlimited)
            print(limit, result, len(data), repr(data[-20:]))
        print(outcome(t.tallyspan, path, "/dev/full"))
    ''',
    # A log too big for the memory left: MemoryError in the `with`
    # statement's body, with both of its entries.
    "log too big for the memory left": r'''
        import resource
        path = log_file("X0101 00:00:00.000000 Solver scaffolding done\n" + "Iteration\n" * 6000000)
        pages = int(open("/proc/self/statm").read().split()[0])
        limit = pages * resource.getpagesize() + 24 * 2 ** 20
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        print(converted(None, path))
    ''',
    # Code that runs after the read (here os.path.getctime, at line 47)
    # replaces the start search, or it and the parser: they get the lines
    # as readlines() gave them, of a log longer than the blocks it is read
    # in, whatever the fast read kept of them.
    "functions replaced after the read": r'''
        import hashlib
        lines = ["X0101 00:00:00.000000 Solver scaffolding done\n"]
        for i in range(40000):
            lines.append("X%02d%02d 00:00:%02d.%06d Iteration %d %s\n" % (
                1 + i // 3400, 1 + i % 28, i % 60, i, i, "p" * (i % 53)))
            if i % 7 == 0:
                lines.append("X0101 00:00:00.0 between %d\n" % i)
            if i % 9000 == 0:
                # A header that only int() reads: its text is kept.
                lines.append("X%02d28 00:00:00.+5 Iteration\n" % (1 + i // 3400))
        path = log_file("".join(lines))
        real_getctime, real_start, real_parser = (
            os.path.getctime, t.get_start_time, t.extract_datetime_from_line)
        for replaced in ["start search", "parser", "start search and parser"]:
            seen = []
            def start(lines, year):
                seen.append(hashlib.md5(b"".join(lines)).hexdigest())
                return real_start(lines, year)
            def parser(line, year):
                seen.append(line)
                return real_parser(line, year)
            def getctime(name):
                if "start" in replaced:
                    t.get_start_time = start
                if "parser" in replaced:
                    t.extract_datetime_from_line = parser
                return real_getctime(name)
            os.path.getctime = getctime
            result, data = converted(None, path)
            os.path.getctime = real_getctime
            t.get_start_time, t.extract_datetime_from_line = real_start, real_parser
            print(replaced, result, hashlib.md5(data).hexdigest(), len(data), len(seen),
                  hashlib.md5(repr(seen).encode()).hexdigest())
        print(hashlib.md5(open(path, "rb").read()).hexdigest())
        # The output names the log, which opening it empties: what the
        # parser gets is still what the read gave.
        replaced = "parser"
        os.path.getctime = getctime
        print(outcome(t.tallyspan, path, path), len(seen),
              hashlib.md5(repr(seen).encode()).hexdigest(),
              hashlib.md5(open(path, "rb").read()).hexdigest())
    ''',
    # Code that runs after the read, and is known before it to run (a
    # replaced os.path.getctime, or the caller's own get_log_created_year,
    # whose year is an int subclass), shrinks the log or rewrites it in
    # place, as a rotation with copytruncate does; then a later step needs
    # the lines again. They are what the read gave.
    "log changed after the read": r"""
        import hashlib
        lines = ["X0101 00:00:00.000000 Solver scaffolding done\n"] + [
            "X0101 00:%02d:%02d.%06d Iteration %d padding\n" % (i // 60, i % 60, i, i)
            for i in range(1000)]
        real_getctime, real = os.path.getctime, dict(vars(t))
        class Year(int):
            pass
        changes = {
            "truncated to 20000 bytes": lambda f: f.truncate(20000),
            "truncated to 0 bytes": lambda f: f.truncate(0),
            "rewritten with shorter lines": lambda f: f.write(
                "".join(lines).replace(" padding", "").encode()),
        }
        for change in sorted(changes):
            for step in ["parser", "start search", "year"]:
                path = log_file("".join(lines))
                def changed_log(name):
                    with open(path, "r+b") as f:
                        changes[change](f)
                def getctime(name):
                    changed_log(name)
                    wrapper = lambda first, year: real[name_of[step]](first, year)
                    setattr(t, name_of[step], wrapper)
                    return real_getctime(name)
                def year(name):
                    changed_log(name)
                    return Year(real["get_log_created_year"](name))
                name_of = {"parser": "extract_datetime_from_line", "start search": "get_start_time"}
                if step == "year":
                    t.get_log_created_year = year
                else:
                    os.path.getctime = getctime
                result, data = converted(None, path)
                os.path.getctime = real_getctime
                vars(t).update(real)
                print(change, step, result, len(data.splitlines()), hashlib.md5(data).hexdigest())
    """,
    # The copy of the log's descriptor is taken only where descriptors are
    # to spare: here the soft limit leaves two free, and a replaced
    # os.path.getctime keeps one open; the output gets the other. And the
    # output may name the copy itself, which opening it for writing would
    # empty: /proc/self/fd/1024 is the copy's while the read takes it.
    "descriptors of the read": r"""
        import hashlib, resource
        path = log_file(CLEAN_LOG * 100)
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        held, real_getctime = [], os.path.getctime
        def getctime(name):
            held.append(open(path, "rb"))
            return real_getctime(name)
        os.path.getctime = getctime
        lowest = os.dup(0)
        os.close(lowest)
        resource.setrlimit(resource.RLIMIT_NOFILE, (lowest + 2, hard))
        print(converted(None, path))
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        os.path.getctime = real_getctime
        del held[:]
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(4096, hard), hard))
        for output in ["/proc/self/fd/1024", "/dev/fd/1024"]:
            result = outcome(t.tallyspan, path, output)
            print(output, result[:2], hashlib.md5(open(path, "rb").read()).hexdigest())
    """,
    # The same where nothing could tell before the read that Python code
    # would open a file after it: an audit hook, as the output is opened.
    "audit hook opens a file after the read": r"""
        import resource
        path = log_file(CLEAN_LOG * 100)
        output = os.path.join(work, "out")
        held = []
        def hook(event, arguments):
            if event == "open" and arguments[0] == output and not held:
                try:
                    held.append(open(path, "rb"))
                except OSError as error:
                    held.append(error.strerror)
        sys.addaudithook(hook)
        lowest = os.dup(0)
        os.close(lowest)
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (lowest + 2, hard))
        result = converted(None, path)
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        print(result, [type(h).__name__ for h in held])
    """,
    # A locale whose isspace() also takes \xa0 (no-break space): 2.7's
    # strip() of a byte string removes it, so a parser of the caller's sees
    # lines without it; 3.x's bytes keep to the ASCII whitespace whatever the
    # locale.
    "locale with more whitespace": r'''
        import locale
        assert locale.setlocale(locale.LC_CTYPE, "wide") == "wide"
        seen = []
        real = t.extract_datetime_from_line
        def parser(line, year):
            seen.append(line)
            return real(line, year)
        print([outcome(real, line, 2024) for line in
               [b"\xa0X0523 14:07:09.5\xa0", b"X0523 14:07:09.5\xa0", b"X0523\xa014:07:09.5"]])
        text = CLEAN_LOG.replace("\n", "\xa0\n").replace("X0101 00:00:01", "\xa0X0101 00:00:01")
        print(converted(text))
        t.extract_datetime_from_line = parser
        print(converted(text), seen)
    ''',
}

# Cases that test what only 2.7 has, by edition, with the reason.
MEANINGLESS = {
    2: {"audit hook opens a file after the read": "2.7 has no audit hooks"},
    3: {"codec empties the keyword dictionary":
        "3.x has no default encoding: comparing a keyword with a parameter's name decodes "
        "nothing"},
}[EDITION]

# What a few cases must print first, beyond agreeing.
EXPECTED = {
    "keyword lookup frees a bound value":
        "('raises', 'TypeError', 'tallyspan() keywords must be strings', "
        "[('log.tallyspan.tallyspan', 44)])",
    "keyword of a str subclass frees a bound value":
        "('returns', 'datetime.datetime(2024, 5, 23, 14, 7, 9, 250)')",
    "interrupted read goes on":
        "(('returns', 'None'), %r) [14]" % b"1.500000\n2.000000\n1.500000\n2.000000\n",
    "interrupted read ends with the handler's error":
        "(('raises', 'RuntimeError', 'from the handler', "
        "[('log.tallyspan.tallyspan', 45), ('log.tallyspan.tallyspan', 46)]), None)",
    "stand-in in sys.modules sees no lookup":
        "('returns', 'datetime.datetime(2024, 5, 23, 14, 7, 9, 250)') []",
    "audit hook opens a file after the read":
        "(('returns', 'None'), %r) ['BufferedReader']" % (b"1.500000\n2.000000\n" * 100),
    "locale with more whitespace": {
        2: "[('returns', 'datetime.datetime(2024, 5, 23, 14, 7, 9, 5)'), "
           "('returns', 'datetime.datetime(2024, 5, 23, 14, 7, 9, 5)'), "
           "('raises', 'ValueError', \"invalid literal for int() with base 10: "
           "'23\\\\xa014:07:09.5'\", [('log.tallyspan.extract_datetime_from_line', 10)])]",
        3: "[('raises', 'ValueError', \"invalid literal for int() with base 10: b'X0'\", "
           "[('log.tallyspan.extract_datetime_from_line', 9)]), "
           "('raises', 'ValueError', \"invalid literal for int() with base 10: b'5\\\\xa0'\", "
           "[('log.tallyspan.extract_datetime_from_line', 17)]), "
           "('raises', 'ValueError', \"invalid literal for int() with base 10: "
           "b'23\\\\xa014:07:09.5'\", [('log.tallyspan.extract_datetime_from_line', 10)])]",
    }[EDITION],
}


class HostileCallerTest(support.ModuleTestCase):
    """One test per case of CASES."""

    @classmethod
    def setUpClass(cls):
        cls.directory = support.tempfile.mkdtemp(prefix="tallyspan-hostile-")
        cls.locales = support.locale_directory(cls.directory)

    @classmethod
    def tearDownClass(cls):
        support.shutil.rmtree(cls.directory)

    def run_case(self, name, build, locales):
        case = textwrap.dedent(CASES[name])
        if "import log.tallyspan" not in case:
            case = "import log.tallyspan as t\n" + case
        code = support.child_code(PRELUDE + case)
        # How often a colliding key is compared depends on where the
        # dictionary puts it, and so on the hash seed, which 3.x draws at
        # random for each process: both builds get the same one.
        status, out, err = support.run_python(
            code, env={"PYTHONPATH": build, "LOCPATH": locales, "PYTHONUNBUFFERED": "1",
                       "PYTHONHASHSEED": "0"})
        out, err = support.text(out), support.text(err)
        self.assertEqual((status, err), (0, ""), "%s under %s" % (name, build))
        return out

    def check_both_builds(self, name):
        if name in MEANINGLESS:
            self.skipTest(MEANINGLESS[name])
        if name == "log too big for the memory left" and UNDER_SANITIZER:
            self.skipTest("the sanitizer's runtime reserves more than the limit")
        fast, generic = [self.run_case(name, build, self.locales) for build in BUILDS]
        self.assertEqual(fast, generic, name)
        if name in EXPECTED:
            self.assertEqual(fast.splitlines()[0], EXPECTED[name], name)

    def test_memory_error_passes_through_the_with_statement(self):
        if UNDER_SANITIZER:
            self.skipTest("the sanitizer's runtime reserves more than the limit")
        out = self.run_case("log too big for the memory left", BUILDS[0], "")
        self.assertIn("'MemoryError'", out)
        self.assertIn("[('log.tallyspan.tallyspan', 45), ('log.tallyspan.tallyspan', 46)]", out)


def add_case_tests():
    """Adds test_<case>, in which both builds report the same, for each case."""
    for name in CASES:
        test = lambda self, name=name: self.check_both_builds(name)
        test.__name__ = "test_" + "".join(c if c.isalnum() else "_" for c in name)
        test.__doc__ = "Both builds report the same: %s." % name
        setattr(HostileCallerTest, test.__name__, test)


add_case_tests()


if __name__ == "__main__":
    support.main()
