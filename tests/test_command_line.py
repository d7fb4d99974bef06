"""The tallyspan program: the module's command-line block run as a script."""

import json
import os
import sys
import unittest

import support
from support import EDITION

USAGE = "Usage: ./tallyspan input_file output_file\n"
LOG = (b"X0510 10:00:00.0 Solver scaffolding done\n"
       b"X0510 10:00:01.500000 Iteration 1\n"
       b"X0510 10:00:03.0 Iteration 2\n")
# Run as sitecustomize, in the program and in the interpreter's own program:
# writes to TALLYSPAN_MODULES_REPORT what of the interpreter is there. Each
# built-in module imports or fails with its error; each extension module of
# the interpreter's library directory, which resolves its calls into the
# interpreter against the program that loads it; each of hashlib's
# guaranteed algorithms, whose code may stand apart from its module's, gives
# its digest; and the interpreter's shared libraries mapped in the process.
MODULES_REPORT = r"""
import hashlib, json, os, sys
try:
    from importlib.machinery import EXTENSION_SUFFIXES
except ImportError:
    import imp
    EXTENSION_SUFFIXES = [s for s, _, kind in imp.get_suffixes() if kind == imp.C_EXTENSION]

def outcome(name):
    try:
        __import__(name)
        return "imported"
    except BaseException as error:
        return "%s: %s" % (type(error).__name__, error)

dynload = [d for d in sys.path if os.path.basename(d) == "lib-dynload"]
suffix = EXTENSION_SUFFIXES[0]
extensions = sorted(name[:-len(suffix)] for d in dynload for name in os.listdir(d)
                    if name.endswith(suffix))
digests = {}
for algorithm in sorted(hashlib.algorithms_guaranteed):
    h = hashlib.new(algorithm, b"tallyspan " * 100)
    digests[algorithm] = h.hexdigest(20) if algorithm.startswith("shake") else h.hexdigest()
if hasattr(hashlib, "blake2b"):
    digests["blake2b keyed"] = hashlib.blake2b(b"log", key=b"k", salt=b"s", person=b"p",
                                               digest_size=20).hexdigest()
with open("/proc/self/maps") as maps:
    shared = sorted(set(line.split()[-1] for line in maps
                        if os.path.basename(line.split()[-1]).startswith("libpython")))
report = {
    "builtin": dict((name, outcome(name)) for name in sys.builtin_module_names),
    "extensions": dict((name, outcome(name)) for name in extensions),
    "digests": digests,
    "libpython": shared,
}
with open(os.environ["TALLYSPAN_MODULES_REPORT"], "w") as f:
    json.dump(report, f)
"""
# The editions' programs, side by side in the build tree.
PROGRAMS = [os.path.join(os.environ.get("TALLYSPAN_BUILD_DIR", ""), name)
            for name in ("tallyspan", "tallyspan3")]


class ProgramTest(support.ModuleTestCase):

    def run_program(self, args, site_code=None, program=support.PROGRAM):
        """Runs the program; site_code runs first, as sitecustomize, with the
        builtins module imported as `builtins`. Returns the status and the
        output as text."""
        env = {}
        if site_code is not None:
            site_dir = self.make_directory()
            site_code = "import %s as builtins\n%s" % (support.BUILTINS_NAME, site_code)
            self.write_file("sitecustomize.py", site_code.encode("ascii"), site_dir)
            env["PYTHONPATH"] = site_dir
        status, out, err = support.run([program] + list(args), env)
        return status, out.decode("utf-8"), err.decode("utf-8")

    def test_usage(self):
        for args in [(), ("only-input.log",)]:
            self.assertEqual(self.run_program(args), (1, USAGE, ""))

    def test_conversion(self):
        directory = self.make_directory()
        log_path = self.write_file("run.log", LOG, directory)
        output_path = os.path.join(directory, "out.txt")
        for extra in [(), ("ignored", "also ignored")]:
            self.assertEqual(self.run_program((log_path, output_path) + extra), (0, "", ""))
            with open(output_path) as f:
                self.assertEqual(f.read(), "1.500000\n3.000000\n")

    def test_failure_prints_the_traceback(self):
        missing = os.path.join(self.make_directory(), "missing.log")
        status, out, err = self.run_program((missing, "out.txt"))
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, (
            "Traceback (most recent call last):\n"
            '  File "log\\tallyspan.py", line 72, in init log.tallyspan\n'
            '  File "log\\tallyspan.py", line 45, in log.tallyspan.tallyspan\n'
            "%s: [Errno 2] No such file or directory: '%s'\n"
            % ({2: "IOError", 3: "FileNotFoundError"}[EDITION], missing)))

    def test_missing_start_line(self):
        directory = self.make_directory()
        log_path = self.write_file("run.log", b"X0510 10:00:01.5 Iteration 1\n", directory)
        status, out, err = self.run_program((log_path, os.path.join(directory, "out.txt")))
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.endswith(
            '  File "log\\tallyspan.py", line 72, in init log.tallyspan\n'
            '  File "log\\tallyspan.py", line 49, in log.tallyspan.tallyspan\n'
            "AssertionError: Start time not found\n"), err)
        self.assertFalse(os.path.exists(os.path.join(directory, "out.txt")))

    def test_print_follows_the_print_statement(self):
        cases = [
            # (sitecustomize, status, stdout, last lines of stderr); the soft
            # space is 2.7's, whose print statement writes it before the line.
            ("import sys\nsys.stdout.softspace = 1\n", 1, {2: " ", 3: ""}[EDITION] + USAGE, ""),
            ("import sys\ndel sys.stdout\n", 1, "",
             '  File "log\\tallyspan.py", line 70, in init log.tallyspan\n'
             "RuntimeError: lost sys.stdout\n"),
            # An exit that returns: the block goes on and finds no argument.
            ("builtins.exit = lambda code: None\n", 1, USAGE,
             '  File "log\\tallyspan.py", line 72, in init log.tallyspan\n'
             "IndexError: list index out of range\n"),
            ("builtins.exit = lambda code: builtins.quit(code + 6)\n", 7, USAGE, ""),
        ]
        for site_code, status, out, err_tail in cases:
            result = self.run_program((), site_code)
            self.assertEqual((site_code, result[:2]), (site_code, (status, out)))
            self.assertTrue(result[2].endswith(err_tail), (site_code, result[2]))
            if not err_tail:
                self.assertEqual(result[2], "")

    def test_missing_exit_fails_whatever_the_arguments(self):
        directory = self.make_directory()
        log_path = self.write_file("run.log", LOG, directory)
        for args in [(), (log_path, os.path.join(directory, "out.txt"))]:
            status, out, err = self.run_program(args, "del builtins.exit\n")
            self.assertEqual((status, out), (1, ""))
            self.assertTrue(err.endswith(
                '  File "log\\tallyspan.py", line 71, in init log.tallyspan\n'
                "NameError: name 'exit' is not defined\n"), err)
        self.assertFalse(os.path.exists(os.path.join(directory, "out.txt")))


    def test_the_program_has_all_of_its_interpreter(self):
        # Measured against the interpreter's own program, the one these tests
        # run under: the same built-in modules, each importing as there (a
        # static link that lacks a module's objects fails right here); the
        # same extension modules loading; the same digests; and no second
        # interpreter, nor its shared library beside a static one.
        site_dir = self.make_directory()
        self.write_file("sitecustomize.py", MODULES_REPORT.encode("ascii"), site_dir)
        reports = []
        for command in [[support.PROGRAM], [sys.executable, "-c", "pass"]]:
            path = os.path.join(site_dir, "report.json")
            env = {"PYTHONPATH": site_dir, "TALLYSPAN_MODULES_REPORT": path}
            status, out, err = support.run(command, env)
            self.assertTrue(os.path.exists(path), (command, status, err))
            with open(path) as f:
                reports.append(json.load(f))
            os.remove(path)
        program, interpreter = reports
        self.assertEqual(program["builtin"], interpreter["builtin"])
        self.assertTrue(interpreter["extensions"])
        self.assertEqual(program["extensions"], interpreter["extensions"])
        self.assertEqual(program["digests"], interpreter["digests"])
        links = os.environ.get("TALLYSPAN_PROGRAM_LINK")
        self.assertLessEqual(len(program["libpython"]), 1, program["libpython"])
        if links == "static":
            self.assertEqual(program["libpython"], [])
        elif links == "shared":
            self.assertEqual(len(program["libpython"]), 1, program["libpython"])

    @unittest.skipUnless(all(os.path.exists(program) for program in PROGRAMS),
                         "the build has one edition's program only")
    def test_the_editions_programs_agree(self):
        directory = self.make_directory()
        logs = [
            LOG,
            # Stray bytes that are no UTF-8, a lone carriage return, a line
            # without its newline.
            b"X0510 10:00:00.0 \xff\xfe Solver scaffolding done\r\n"
            b"X0510 10:00:02.25 Iteration\r \x80\xc3(\n"
            b"X0510 10:00:04.0 Iteration\rX0510 10:00:09.0 Iteration\n"
            b"X0511 10:00:00.000001 Iteration 3",
            # A new year between the iterations.
            b"X1231 23:59:59.0 Solver scaffolding done\nX0101 00:00:01.0 Iteration\n",
            # Failures, whose messages the editions share: no start line; a
            # date that datetime rejects.
            b"X0510 10:00:01.5 Iteration 1\n",
            b"X0510 10:00:00.0 Solver scaffolding done\nX1310 10:00:01.5 Iteration\n",
        ]
        for n, data in enumerate(logs):
            log_path = self.write_file("run%d.log" % n, data, directory)
            outcomes = []
            for program in PROGRAMS:
                output_path = os.path.join(directory, "%s-%d.out" % (os.path.basename(program), n))
                outcome = self.run_program((log_path, output_path), program=program)
                if os.path.exists(output_path):
                    with open(output_path, "rb") as f:
                        outcome += (f.read(),)
                outcomes.append(outcome)
            self.assertEqual(outcomes[0], outcomes[1], data)
        self.assertEqual(outcomes[0][0], 1)
        for program in PROGRAMS:
            self.assertEqual(self.run_program((), program=program), (1, USAGE, ""))


if __name__ == "__main__":
    support.main()
