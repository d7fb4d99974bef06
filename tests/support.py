"""Helpers shared by the tests: traceback entries, fresh interpreters, files."""

import os
import shutil
import subprocess
import sys
import tempfile
import traceback
import unittest

import log.tallyspan as tallyspan

SOURCE_FILE = "log\\tallyspan.py"
PROGRAM = os.environ.get("TALLYSPAN_PROGRAM")
# For the compilers a test runs: under the sanitizers (tools/sanitize) the
# runtime is preloaded into every child, and it is the module that is to be
# checked, not them.
WITHOUT_SANITIZER = {"LD_PRELOAD": ""}


def module_entries(exc_info):
    """The (traceback name, line) pairs that the module added, outermost first."""
    return [(name, line) for filename, line, name, text in traceback.extract_tb(exc_info[2])
            if filename == SOURCE_FILE]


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
        self.assertEqual(module_entries(exc_info), expected_entries)
        return exc_info[1]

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


def main():
    unittest.main(verbosity=2)
