"""The fast paths against the generic path: every case of equivalence.py
through the normal build and through the build without fast paths must give
the same results, exceptions (type, message, traceback entries) and output
bytes."""

import ast
import os
import sys

import equivalence
import support

GENERIC_PATH = os.environ.get("TALLYSPAN_GENERIC_PATH")
HERE = os.path.dirname(os.path.abspath(__file__))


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


if __name__ == "__main__":
    support.main()
