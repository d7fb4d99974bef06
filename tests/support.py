"""Helpers shared by the tests: traceback entries, fresh interpreters, the
module's namespace, files."""

import ast
import contextlib
import inspect
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import textwrap
import unittest

import log.tallyspan as tallyspan

SOURCE_FILE = "log\\tallyspan.py"
PROGRAM = os.environ.get("TALLYSPAN_PROGRAM")
# For the compilers a test runs: under the sanitizers (tools/sanitize) the
# runtime is preloaded into every child, and it is the module that is to be
# checked, not them.
WITHOUT_SANITIZER = {"LD_PRELOAD": ""}

# The edition under test: 2 for the 2.7 module, 3 for the 3.x one. Where the
# editions differ, a test's expectation is a table keyed by it.
EDITION = sys.version_info[0]
# The module that holds the built-in names, and its name for a child's code.
BUILTINS_NAME = {2: "__builtin__", 3: "builtins"}[EDITION]
builtins = __import__(BUILTINS_NAME)
TEXT = type(u"")
# The types of line a caller may hand the module: byte strings, the mutable
# kind, and text (unicode in 2.7).
LINE_TYPES = (bytes, bytearray, TEXT)
# The type of the module's separators and markers as applied to a text line:
# Python 3 uses them in the line's own type, 2.7 always as byte strings.
CONSTANT_TYPE_FOR_TEXT = {2: bytes, 3: TEXT}[EDITION]


class Held(object):
    """A line or token of no string type, for probes that stand in for one:
    it holds a text, which value() gives."""

    def __init__(self, text):
        self.text = text

    def value(self):
        return self.text

    def __int__(self):
        return int(self.text)


def probe_base(base):
    """The class that a probe standing in for a line of type base (a string
    type, or object) derives from, and a function giving a probe's plain
    value: the string itself, or the text that a Held holds."""
    if base is object:
        return Held, Held.value
    return base, base


def as_line_type(line_type, line):
    """The byte string line (ASCII) as a line of line_type."""
    return line.decode("ascii") if line_type is TEXT else line_type(line)


def line_forms(line):
    """line in every type of LINE_TYPES that can hold it: a byte string
    as bytes and bytearray, and as text when it is ASCII; text as text, and
    as bytes and bytearray when it is ASCII; any other object as itself."""
    if isinstance(line, TEXT):
        try:
            line = line.encode("ascii")
        except UnicodeEncodeError:
            return [line]
    if not isinstance(line, bytes):
        return [line]
    forms = [line, bytearray(line)]
    try:
        forms.append(line.decode("ascii"))
    except UnicodeDecodeError:
        pass
    return forms


def module_entries(tb):
    """The (traceback name, line) pairs of the module's own frames in the
    traceback tb, outermost first; every other frame is left out.

    Read from the frames themselves: traceback.extract_tb consults
    linecache, which since 3.15 looks into each frame's globals, where a
    test's hostile keys and missing builtins would fail it."""
    entries = []
    while tb is not None:
        code = tb.tb_frame.f_code
        if code.co_filename == SOURCE_FILE:
            entries.append((code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    return entries


def child_code(code, *helpers):
    """The source of a program for a child interpreter: the print function,
    sys and traceback imported, module_entries and the given helpers
    (functions or classes that need no more than these), then code.

    A child gets the helpers as text rather than importing this file, which
    imports the module: in a child, when and how the module is imported is
    often the test's subject."""
    parts = ["from __future__ import print_function\nimport sys, traceback\n"
             "SOURCE_FILE = %r\n" % SOURCE_FILE]
    parts += [inspect.getsource(helper) for helper in (module_entries,) + helpers]
    parts.append(textwrap.dedent(code))
    return "\n".join(parts)


# As the value of a name in patch_namespace: the name is deleted.
DELETED = object()


def patch_namespace(changes):
    """Binds each name of changes in the module's namespace (deletes it for
    DELETED) and returns a function that puts the whole namespace back as it
    was: names added since removed, names replaced or deleted put back."""
    namespace = vars(tallyspan)
    saved = dict(namespace)

    def restore():
        for name in [name for name in namespace if name not in saved]:
            del namespace[name]
        for name, value in saved.items():
            if namespace.get(name, DELETED) is not value:
                namespace[name] = value
    try:
        for name, value in changes.items():
            if value is DELETED:
                del namespace[name]
            else:
                namespace[name] = value
    except BaseException:
        restore()
        raise
    return restore


@contextlib.contextmanager
def patched_namespace(**changes):
    """The module's namespace with changes (see patch_namespace) for the
    body of a with statement, which gets the namespace itself."""
    restore = patch_namespace(changes)
    try:
        yield vars(tallyspan)
    finally:
        restore()


class ModuleTestCase(unittest.TestCase):

    def assertFails(self, expected_type, expected_entries, function, *args, **kwargs):
        """Calls function and checks the exception and the module's entries.

        Returns the exception value so that callers can look at it further.
        """
        try:
            function(*args, **kwargs)
        except expected_type:
            exc_info = sys.exc_info()
        else:
            self.fail("%s not raised" % expected_type.__name__)
        self.assertEqual(module_entries(exc_info[2]), expected_entries)
        return exc_info[1]

    def patch_namespace(self, **changes):
        """The module's namespace with changes (see patch_namespace) until
        the test ends; returns the namespace. Whatever else the test then
        changes in it is undone too."""
        self.addCleanup(patch_namespace(changes))
        return vars(tallyspan)

    def make_directory(self):
        path = tempfile.mkdtemp(prefix="tallyspan-test-")
        self.addCleanup(shutil.rmtree, path)
        return path

    def write_file(self, name, data, directory=None):
        path = os.path.join(directory or self.make_directory(), name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class GeneratedLogTestCase(ModuleTestCase):
    """A solver log of LINES lines, generated once for the class as the
    benchmark generates its logs: cls.log, in cls.directory."""

    @classmethod
    def setUpClass(cls):
        bench = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench")
        if bench not in sys.path:
            sys.path.insert(0, bench)
        import solver_log
        cls.directory = tempfile.mkdtemp()
        cls.log = os.path.join(cls.directory, "solver.log")
        solver_log.write(cls.log, cls.LINES)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory)


def run_python(code, args=(), env=None, python_flags=(), cwd=None):
    """Runs code in a fresh interpreter; returns (status, stdout, stderr)."""
    command = [sys.executable] + list(python_flags) + ["-c", code] + list(args)
    return run(command, env, cwd)


def literal_output(out):
    """The value that a child printed with repr() as the whole of its output."""
    return ast.literal_eval(text(out).strip())


def run(command, env=None, cwd=None):
    """Runs a command with env added to this environment, in cwd (or in the
    system's temporary directory, where no package `log` stands in the way)."""
    environment = dict(os.environ)
    environment.update(env or {})
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=environment, cwd=cwd or tempfile.gettempdir())
    out, err = process.communicate()
    return process.returncode, out, err


GDB = "/usr/bin/gdb"


def breakpoint_hits(function, code, python_path):
    """How often a fresh interpreter running code, with python_path first on
    its path, entered the module's C++ `function`, counted by a gdb
    breakpoint, and gdb's report. The run must end normally."""
    status, out, err = run(
        [GDB, "-q", "-batch", "-ex", "set breakpoint pending on",
         "-ex", "break " + function, "-ex", "ignore 1 100000000",
         "-ex", "run", "-ex", "info breakpoints",
         "--args", sys.executable, "-c", code],
        env=dict(WITHOUT_SANITIZER, PYTHONPATH=python_path))
    report = text(out)
    assert status == 0 and "exited normally" in report, text(err) + report
    hits = re.search(r"breakpoint already hit (\d+) time", report)
    return (int(hits.group(1)) if hits else 0), report


def text(data):
    """What a child wrote, as text under either edition (a pipe gives bytes
    under 3.x)."""
    return data if isinstance(data, str) else data.decode("utf-8", "surrogateescape")


def free_port():
    """A port of the loopback address that the system hands out, free once
    this returns: for a server that a test starts, never a fixed port that
    another program or another test run may hold."""
    listener = socket.socket()
    try:
        listener.bind(("127.0.0.1", 0))
        return listener.getsockname()[1]
    finally:
        listener.close()


def locale_directory(directory):
    """Builds the locale "wide": the C locale's whitespace and \\xa0."""
    charmap = os.path.join(directory, "wide.charmap")
    with open(charmap, "w") as f:
        # Named as the charmap it is, so that 3.x's text files can write in
        # the locale's encoding.
        f.write("<code_set_name> ISO-8859-1\n<comment_char> %\n<escape_char> /\nCHARMAP\n")
        f.writelines("<U%04X> /x%02x\n" % (c, c) for c in range(256))
        f.write("END CHARMAP\n")
    source = os.path.join(directory, "wide.def")
    with open(source, "w") as f:
        f.write("LC_CTYPE\nspace <U0020>;<U000C>;<U000A>;<U000D>;<U0009>;<U000B>;<U00A0>\n"
                "END LC_CTYPE\n")
    locales = os.path.join(directory, "locales")
    os.mkdir(locales)
    # Missing categories only earn warnings (and a status of 1) with -c.
    run(["localedef", "-c", "-i", source, "-f", charmap, os.path.join(locales, "wide")])
    assert os.path.isdir(os.path.join(locales, "wide")), "localedef made no locale"
    return locales


def _terminal_missing():
    """Why no pseudo-terminal can be opened here, or None when one can."""
    import pty
    try:
        ends = pty.openpty()
    except OSError as error:
        return "no pseudo-terminal can be opened here (%s)" % error
    for end in ends:
        os.close(end)
    return None


def _process_semaphore_missing():
    """Why no semaphore shared between processes can be made here (as
    multiprocessing's locks and queues are: in /dev/shm), or None."""
    try:
        import multiprocessing
        multiprocessing.Lock()
    except (OSError, ImportError) as error:
        return "no semaphore shared between processes can be made here (%s)" % error
    return None


# For the tests that need one: skipped, with the reason, on a machine (a
# container, a chroot, some CI runners) that cannot give them one.
TERMINAL_MISSING = _terminal_missing()
PROCESS_SEMAPHORE_MISSING = _process_semaphore_missing()
needs_terminal = unittest.skipIf(TERMINAL_MISSING, TERMINAL_MISSING)
needs_process_semaphore = unittest.skipIf(PROCESS_SEMAPHORE_MISSING, PROCESS_SEMAPHORE_MISSING)


def main():
    unittest.main(verbosity=2)
