"""The fast paths against the generic path: every case of equivalence.py
through the normal build and through the build without fast paths must give
the same results, exceptions (type, message, traceback entries) and output
bytes."""

import ast
import os
import sys
import unittest

import equivalence
import support

GENERIC_PATH = os.environ.get("TALLYSPAN_GENERIC_PATH")
HERE = os.path.dirname(os.path.abspath(__file__))

# The body's statements for one iteration line, which the fast loop runs
# only for the lines that it cannot convert itself.
GENERIC_LINE_STEP = "tallyspan::convert_iteration_line"


class EquivalenceTest(support.ModuleTestCase):

    # The lines of each build, made once for all the tests here.
    made = {}

    def outcomes(self, python_path):
        if python_path not in self.made:
            directory = self.make_directory()
            status, out, err = support.run(
                [sys.executable, os.path.join(HERE, "equivalence.py"), directory],
                env={"PYTHONPATH": python_path})
            self.assertEqual(status, 0, err)
            self.made[python_path] = support.text(out).splitlines()
        return self.made[python_path]

    def test_fast_and_generic_paths_agree(self):
        fast = self.outcomes(os.environ["PYTHONPATH"])
        generic = self.outcomes(GENERIC_PATH)
        self.assertGreater(len(fast), 6000)
        self.assertEqual(len(fast), len(generic))
        differences = [(a, b) for a, b in zip(fast, generic) if a != b]
        self.assertEqual(differences[:5], [])
        # The cases reach both sides of the fast paths' decisions.
        self.assertTrue(any("'returns', 'datetime.datetime(" in line for line in fast))
        self.assertTrue(any("'raises', 'ValueError'" in line for line in fast))
        self.assertTrue(any(line.startswith("('convert'") and "'returns', 'None'" in line
                            and not line.endswith("None)") for line in fast))

    def test_foreign_start_search_gets_the_lines_as_a_list(self):
        for python_path in [os.environ["PYTHONPATH"], GENERIC_PATH]:
            cases = [ast.literal_eval(line) for line in self.outcomes(python_path)
                     if line.startswith("('convert', 'foreign start search")]
            self.assertEqual(len(cases), 2 * equivalence.VARIED_LOGS)
            # (kind, variant, log number, outcome, output, record): the
            # search was called once, with a list equal to readlines().
            self.assertEqual([record for _, _, _, _, _, record in cases],
                             [[("get_start_time", "list", True)]] * len(cases))


class FastStepsTakenTest(support.GeneratedLogTestCase):
    """The build that ships takes the fast steps on an ordinary log, and the
    build they are compared with does not: otherwise the comparison above
    would compare a module with itself."""

    LINES = 20000

    @classmethod
    def setUpClass(cls):
        super(FastStepsTakenTest, cls).setUpClass()
        with open(cls.log, "rb") as f:
            cls.iteration_lines = sum(1 for line in f if b"Iteration" in line)

    def generic_line_steps(self, python_path):
        """How often a conversion of the log ran the statements of one
        iteration line, counted by a breakpoint."""
        code = "import log.tallyspan as t; t.tallyspan(%r, %r)" % (
            self.log, os.path.join(self.directory, "out"))
        hits, report = support.breakpoint_hits(GENERIC_LINE_STEP, code, python_path)
        self.assertIn(GENERIC_LINE_STEP, report)
        return hits

    @unittest.skipUnless(os.path.exists(support.GDB), "needs gdb")
    @unittest.skipIf("asan" in os.environ.get("LD_PRELOAD", ""),
                     "the sanitizers' module needs their runtime, which gdb's child lacks")
    def test_iteration_lines_are_converted_from_their_bytes(self):
        # The log crosses a year end: its first January line goes the
        # generic way (and only that one), as a rollover always does.
        self.assertGreater(self.iteration_lines, 6000)
        self.assertEqual(self.generic_line_steps(os.environ["PYTHONPATH"]), 1)
        self.assertEqual(self.generic_line_steps(GENERIC_PATH), self.iteration_lines)

    @unittest.skipUnless(support.EDITION >= 3, "tracemalloc")
    def test_the_log_is_read_without_line_objects(self):
        # readlines() makes an object of each line, through the allocator
        # that tracemalloc sees; the direct read keeps the bytes only, and
        # the start search gets the start line alone.
        code = ("import sys, tracemalloc, log.tallyspan as t\n"
                "tracemalloc.start()\n"
                "t.tallyspan(sys.argv[1], sys.argv[2])\n"
                "print(tracemalloc.get_traced_memory()[1])\n")
        size = os.path.getsize(self.log)
        peaks = {}
        for name, python_path in [("fast", os.environ["PYTHONPATH"]), ("generic", GENERIC_PATH)]:
            status, out, err = support.run_python(
                code, [self.log, os.path.join(self.directory, "out")],
                env={"PYTHONPATH": python_path})
            self.assertEqual(status, 0, support.text(err))
            peaks[name] = int(out)
        self.assertLess(peaks["fast"], size // 4)
        self.assertGreater(peaks["generic"], size)


if __name__ == "__main__":
    support.main()
