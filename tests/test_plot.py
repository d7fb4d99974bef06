"""tallyspan-plot: the example's conversion, and a second run, drawn into a
PNG and an SVG without a display; bad files and command lines."""

import os
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

import support
from fixtures import EXAMPLE_OUTPUT

try:
    import matplotlib.image
except ImportError:
    matplotlib = None
else:
    import log.plot as plot

COMMAND = os.path.join(os.environ["TALLYSPAN_BUILD_DIR"], "tallyspan-plot")
# The example's values, and a second run of the same that took twice as long.
SECOND_RUN = b"".join(b"%f\n" % (2 * float(value)) for value in EXAMPLE_OUTPUT.split())


def run(arguments):
    # No display: the command must not need one.
    environment = dict(os.environ)
    environment.pop("DISPLAY", None)
    process = subprocess.Popen([COMMAND] + arguments, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, universal_newlines=True, env=environment)
    out, err = process.communicate()
    return process.returncode, out, err


@unittest.skipIf(matplotlib is None, "matplotlib is not importable: install python3-matplotlib")
class PlotTest(support.ModuleTestCase):

    def setUp(self):
        self.directory = self.make_directory()
        self.first = self.write_file("solver.elapsed", EXAMPLE_OUTPUT, self.directory)
        self.second = self.write_file("slower.elapsed", SECOND_RUN, self.directory)

    def picture(self, name, *files):
        path = os.path.join(self.directory, name)
        self.assertEqual(run(["-o", path] + list(files or [self.first, self.second])),
                         (0, "", ""))
        return path

    def assertDrawn(self, path):
        """A picture of the figure's size, not blank: besides the white
        ground, the axes' black and each run's own colour, in good number."""
        pixels = matplotlib.image.imread(path)
        self.assertEqual(pixels.shape[:2], (plot.SIZE[1] * plot.DPI, plot.SIZE[0] * plot.DPI))
        colours = pixels[:, :, :3].reshape(-1, 3)
        ink = (colours < 0.9).any(axis=1)
        self.assertGreater(ink.mean(), 0.01)
        distinct = set(map(tuple, (colours[ink] * 255).round().astype(int)))
        self.assertGreater(len(distinct), 20)

    def test_png_of_two_runs(self):
        path = self.picture("runs.png")
        self.assertDrawn(path)
        with open(path, "rb") as f:
            first = f.read()
        # The same files give the same bytes: no date or version inside.
        with open(self.picture("again.png"), "rb") as f:
            self.assertEqual(f.read(), first)
        # One run alone is another picture.
        with open(self.picture("one.png", self.first), "rb") as f:
            self.assertNotEqual(f.read(), first)

    def test_svg_labels_each_run_by_its_file_name(self):
        tree = ElementTree.parse(self.picture("runs.svg"))
        texts = [node.text for node in tree.iter("{http://www.w3.org/2000/svg}text")]
        for label in ["solver.elapsed", "slower.elapsed", "iteration", "elapsed seconds",
                      "seconds per iteration"]:
            self.assertIn(label, texts)

    def test_seconds_per_iteration_and_labels(self):
        self.assertEqual(plot.per_iteration([1.5, 4.0, 4.0, 10.0]), [1.5, 2.5, 0.0, 6.0])
        self.assertEqual(plot.labels(["a/run.elapsed", "b/run.elapsed", "c/other.elapsed"]),
                         ["a/run.elapsed", "b/run.elapsed", "other.elapsed"])

    def test_bad_files_and_command_lines(self):
        damaged = self.write_file("damaged.elapsed", b"1.000000\nnan?\n", self.directory)
        missing = os.path.join(self.directory, "missing.elapsed")
        picture = os.path.join(self.directory, "bad.png")
        for arguments, status, message in [
                (["-o", picture, damaged], 1, "%s:2: not a number: 'nan?'" % damaged),
                (["-o", picture, self.first, missing], 1, "%s: [Errno 2]" % missing),
                (["-o", os.path.join(self.directory, "runs.jpg"), self.first], 2,
                 "the picture must be a .png or .svg file"),
                ([self.first], 2, "the following arguments are required: -o/--output")]:
            code, out, err = run(arguments)
            self.assertEqual((code, out), (status, ""), arguments)
            self.assertIn(message, err)
            self.assertFalse(os.path.exists(picture))


if __name__ == "__main__":
    support.main()
