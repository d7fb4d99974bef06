"""Type checking of the package: mypy's stubtest finds the C module's stub true
to the module, mypy finds log.many's inline annotations true to its code, and
takes both for a caller's code."""

import os
import subprocess
import sys
import unittest

import support

try:
    import mypy
except ImportError:
    mypy = None

BUILD_DIR = os.environ["TALLYSPAN_BUILD_DIR"]
CALLER = """\
import log.many
import log.tallyspan

log.tallyspan.tallyspan("run.log", "run.elapsed")
summary = log.many.convert_many(["run.log"], suffix=".out")
values: int = summary.values
log.tallyspan.get_start_time([b"line"], "2024")
log.many.convert_many(["run.log"], progress=3)
"""
# dask.distributed is typed only in part: taken as Any, as where it is missing.
MYPY_CONFIG = """\
[mypy]
[mypy-distributed]
follow_imports = skip
"""


@unittest.skipIf(mypy is None, "mypy is not importable: install python3-mypy")
class TypesTest(support.ModuleTestCase):

    def mypy(self, *arguments):
        # The build tree is the package's only place, for mypy as for imports.
        environment = dict(os.environ, MYPYPATH=BUILD_DIR, PYTHONPATH=BUILD_DIR)
        process = subprocess.Popen(
            [sys.executable, "-m"] + list(arguments), stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, universal_newlines=True, env=environment,
            cwd=self.make_directory())
        out = process.communicate()[0]
        return process.returncode, out

    def test_stubtest_finds_the_stub_true(self):
        status, out = self.mypy("mypy.stubtest", "log.tallyspan")
        self.assertEqual(status, 0, out)

    def test_many_is_true_to_its_annotations(self):
        config = self.write_file("mypy.ini", MYPY_CONFIG.encode("ascii"))
        status, out = self.mypy("mypy", "--config-file", config, "--strict", "--no-incremental",
                                "--ignore-missing-imports", "-p", "log.many")
        self.assertEqual(status, 0, out)

    def test_a_caller_is_checked_against_the_types(self):
        caller = self.write_file("caller.py", CALLER.encode("ascii"), self.make_directory())
        status, out = self.mypy("mypy", "--no-incremental", caller)
        self.assertEqual(status, 1, out)
        errors = [line.split(": error: ")[1] for line in out.splitlines() if ": error: " in line]
        self.assertEqual(len(errors), 2, out)
        self.assertIn('Argument 2 to "get_start_time" has incompatible type "str"', errors[0])
        self.assertIn('Argument "progress" to "convert_many" has incompatible type "int"',
                      errors[1])


if __name__ == "__main__":
    support.main()
