"""The fast paths against the generic path: every case of equivalence.py
through the normal build and through the build without fast paths must give
the same results, exceptions (type, message, traceback entries) and output
bytes."""

import os
import sys

import support

GENERIC_PATH = os.environ.get("TALLYSPAN_GENERIC_PATH")
HERE = os.path.dirname(os.path.abspath(__file__))


class EquivalenceTest(support.ModuleTestCase):

    def outcomes(self, python_path):
        directory = self.make_directory()
        status, out, err = support.run(
            [sys.executable, os.path.join(HERE, "equivalence.py"), directory],
            env={"PYTHONPATH": python_path})
        self.assertEqual(status, 0, err)
        return out.splitlines()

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


if __name__ == "__main__":
    support.main()
