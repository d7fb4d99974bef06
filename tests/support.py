"""Helpers shared by the tests: traceback entries, fresh interpreters, the
module's namespace, files."""

import contextlib
import inspect
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import traceback
import unittest

import log.tallyspan as tallyspan

SOURCE_FILE = "log\\tallyspan.py"
# The edition of the interpreter that runs the tests, 2 or 3: expectations
# that differ between the editions are tables keyed by it.
EDITION = sys.version_info[0]
PROGRAM = os.environ.get("TALLYSPAN_PROGRAM")
# For the compilers a test runs: under the sanitizers (tools/sanitize) the
# runtime is preloaded into every child, and it is the module that is to be
# checked, not them.
WITHOUT_SANITIZER = {"LD_PRELOAD": ""}


def module_entries(tb):
    """The (traceback name, line) pairs of the module's own frames in the
    traceback tb, outermost first; every other frame is left out."""
    return [(name, line) for filename, line, name, text in traceback.extract_tb(tb)
            if filename == SOURCE_FILE]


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


def run_python(code, args=(), env=None, python_flags=(), cwd=None):
    """Runs code in a fresh interpreter; returns (status, stdout, stderr)."""
    command = [sys.executable] + list(python_flags) + ["-c", code] + list(args)
    return run(command, env, cwd)


def run(command, env=None, cwd=None):
    """Runs a command with env added to this environment, in cwd (or in the
    system's temporary directory, where no package `log` stands in the way)."""
    environment = dict(os.environ)
    environment.update(env or {})
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=environment, cwd=cwd or tempfile.gettempdir())
    out, err = process.communicate()
    return process.returncode, out, err


def text(data):
    """What a child wrote, as text under either edition (a pipe gives bytes
    under 3.x)."""
    return data if isinstance(data, str) else data.decode("utf-8", "surrogateescape")


def main():
    unittest.main(verbosity=2)
