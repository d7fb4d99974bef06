"""tallyspan-plot: the example's conversion, and a second run, drawn into a
PNG and an SVG without a display; bad files and command lines; values at
the ends of the float range, odd file names and titles, long runs and many
runs; no picture left behind by a failure."""

import os
import random
import re
import subprocess
import sys
import unittest
import unittest.mock
import xml.etree.ElementTree as ElementTree

import support
from fixtures import EXAMPLE_OUTPUT

try:
    import matplotlib.colors
    import matplotlib.figure
    import matplotlib.image
    import numpy
except ImportError as error:
    # Installed but not importable is a skip too: forky's Pillow has no
    # build for 3.15.
    NO_MATPLOTLIB = "matplotlib does not import (%s): install python3-matplotlib" % error
else:
    import log.plot as plot
    NO_MATPLOTLIB = ""

try:
    import mypy
except ImportError:
    mypy = None

COMMAND = os.path.join(os.environ["TALLYSPAN_BUILD_DIR"], "tallyspan-plot")
# The example's values, and a second run of the same that took twice as long.
SECOND_RUN = b"".join(b"%f\n" % (2 * float(value)) for value in EXAMPLE_OUTPUT.split())
SVG = "{http://www.w3.org/2000/svg}"


def svg_texts(path):
    return [node.text for node in ElementTree.parse(path).iter(SVG + "text")]


def run(arguments):
    # No display: the command must not need one.
    environment = dict(os.environ)
    environment.pop("DISPLAY", None)
    process = subprocess.Popen([COMMAND] + arguments, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, universal_newlines=True, env=environment)
    out, err = process.communicate()
    return process.returncode, out, err


@unittest.skipIf(NO_MATPLOTLIB, NO_MATPLOTLIB)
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

    def assertDrawn(self, path, runs=2):
        """A picture of the figure's size, not blank: besides the white
        ground, the axes' black and each run's own colour, in good number;
        and each of the first runs drawn as a line across both panels, not
        only as its handle in the legend (which is in the lower panel)."""
        pixels = matplotlib.image.imread(path)
        self.assertEqual(pixels.shape[:2], (plot.SIZE[1] * plot.DPI, plot.SIZE[0] * plot.DPI))
        colours = pixels[:, :, :3].reshape(-1, 3)
        ink = (colours < 0.9).any(axis=1)
        self.assertGreater(ink.mean(), 0.01)
        distinct = set(map(tuple, (colours[ink] * 255).round().astype(int)))
        self.assertGreater(len(distinct), 20)
        # The upper panel takes the top third, the lower the rest below.
        height = pixels.shape[0]
        for run in range(runs):
            colour = numpy.array(matplotlib.colors.to_rgb("C%d" % run))
            own = (abs(pixels[:, :, :3] - colour) < 0.02).all(axis=2)
            for rows in (slice(0, height // 3), slice(height * 2 // 5, height)):
                self.assertGreater(own[rows].sum(), 150, (path, run, rows))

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
        self.assertEqual(list(plot.per_iteration(numpy.array([1.5, 4.0, 4.0, 10.0]))),
                         [1.5, 2.5, 0.0, 6.0])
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

    def test_every_finite_value_is_drawn(self):
        # Values at the ends of the float range, whose span overflows, and
        # below the normal numbers.
        for name, values, multiplier in [
                ("huge.elapsed", b"1e308\n-1e308\n1.7e308\n", "\u00d7 1e308"),
                ("tiny.elapsed", b"5e-324\n1e-310\n2e-320\n", "\u00d7 1e-310"),
                ("mixed.elapsed", b"-1.5e307\n0\n1e-300\n1.5e307\n", "\u00d7 1e307")]:
            path = self.write_file(name, values * 4, self.directory)
            self.assertDrawn(self.picture(name + ".png", path, self.first))
            texts = svg_texts(self.picture(name + ".svg", path))
            for label in ("elapsed seconds", "seconds per iteration"):
                self.assertIn(label + (" (%s)" % multiplier if multiplier else ""), texts)

    def test_non_finite_values_are_refused(self):
        picture = os.path.join(self.directory, "refused.png")
        for values, line, text in [(b"1\ninf\n", 2, "inf"), (b"-Infinity\n", 1, "-Infinity"),
                                   (b"1\n2\n nan\n", 3, " nan"), (b"1e999\n", 1, "1e999")]:
            path = self.write_file("run.elapsed", values, self.directory)
            self.assertEqual(run(["-o", picture, self.first, path]),
                             (1, "", "tallyspan-plot: %s:%d: not a finite number: %r\n"
                              % (path, line, text)))
            self.assertEqual(sorted(os.listdir(self.directory)),
                             ["run.elapsed", "slower.elapsed", "solver.elapsed"])

    def test_labels_and_titles_as_given(self):
        # Among them, one that matplotlib would draw as a formula, and one
        # that it fails to parse as one.
        names = ["_first.elapsed", "a$x$b.elapsed", "cost $5.elapsed", "x$^$.elapsed",
                 os.fsdecode(b"caf\xe9-\xff.elapsed"), "tab\there.elapsed",
                 "\u00e9t\u00e9 \\ <&>.elapsed"]
        drawn = ["_first.elapsed", "a$x$b.elapsed", "cost $5.elapsed", "x$^$.elapsed",
                 "caf\\xe9-\\xff.elapsed", "tab\\x09here.elapsed",
                 "\u00e9t\u00e9 \\ <&>.elapsed"]
        # Each run its own line, none drawn over another.
        paths = [self.write_file(name, b"".join(b"%f\n" % (n * float(value)) for value
                                                in EXAMPLE_OUTPUT.split()), self.directory)
                 for n, name in enumerate(names, 1)]
        for title, shown in [("$x$ and $_y$", "$x$ and $_y$"), ("_hidden", "_hidden"),
                             ("cost $5", "cost $5"), ("$\\foo$", "$\\foo$"),
                             (os.fsdecode(b"r\xfcn"), "r\\xfcn")]:
            path = os.path.join(self.directory, "labels.svg")
            self.assertEqual(run(["-o", path, "--title", title] + paths), (0, "", ""), title)
            texts = svg_texts(path)
            for label in drawn + [shown]:
                self.assertIn(label, texts)
        # The PNG of the same draws every name too.
        self.assertDrawn(self.picture("labels.png", *paths), runs=len(paths))

    def test_a_failure_leaves_no_picture(self):
        # A picture from before stays as it was, and nothing is left beside it.
        path = self.write_file("runs.svg", b"the picture from before", self.directory)
        before = sorted(os.listdir(self.directory))
        save = matplotlib.figure.Figure.savefig

        def failing(kind):
            def savefig(figure, target, **options):
                save(figure, target, **options)
                raise kind("failed once written")
            return savefig

        for kind in (OSError, KeyboardInterrupt, MemoryError):
            with unittest.mock.patch.object(matplotlib.figure.Figure, "savefig", failing(kind)):
                with self.assertRaisesRegex(kind, "failed once written"):
                    plot.draw([self.first], path)
            self.assertEqual(sorted(os.listdir(self.directory)), before)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"the picture from before")
        # A picture that cannot take its place: a directory by that name.
        os.mkdir(os.path.join(self.directory, "taken.png"))
        code, out, err = run(["-o", os.path.join(self.directory, "taken.png"), self.first])
        self.assertEqual((code, out), (1, ""))
        self.assertIn("Is a directory", err)
        self.assertEqual(sorted(os.listdir(self.directory)), sorted(before + ["taken.png"]))
        self.assertEqual(os.listdir(os.path.join(self.directory, "taken.png")), [])

    def test_a_long_run_keeps_each_columns_extremes(self):
        count = 10 ** 6
        steps = numpy.full(count, 0.01)
        steps[[1234, 777777]] = [5.0, 3.0]   # spikes one iteration wide
        steps[500000] = -2.0
        path = os.path.join(self.directory, "long.elapsed")
        numpy.savetxt(path, numpy.cumsum(steps), fmt="%f")
        picture = self.picture("long.svg", path)
        self.assertLess(os.path.getsize(picture), 500000)
        values = plot.read_elapsed(path)
        figure = plot.figure_of([values, values[:count // 3]], ["long", "third"])
        per_iteration, elapsed = figure.axes
        columns = plot.SIZE[0] * plot.DPI
        for axes, drawn in ((elapsed, values), (per_iteration, plot.per_iteration(values))):
            for line, length in zip(axes.get_lines(), (count, count // 3)):
                x, y = line.get_xdata(), line.get_ydata()
                self.assertLessEqual(len(x), 2 * columns * length // count + 2)
                self.assertTrue((numpy.diff(x) >= 0).all())
                # Each point drawn is a value of the run at its iteration.
                numpy.testing.assert_array_equal(drawn[x.astype(int) - 1], y)
                self.assertEqual((y.min(), y.max()),
                                 (drawn[:length].min(), drawn[:length].max()))
        spikes = per_iteration.get_lines()[0].get_ydata()
        self.assertTrue({5.0, 3.0, -2.0} <= set(numpy.round(spikes, 6)))

    def test_extremes_of_each_column(self):
        values = numpy.array([3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0])
        for width, iterations in [(1, list(range(1, 9)) * 1), (3, [2, 3, 4, 6, 7, 8]),
                                  (8, [2, 6]), (20, [2, 6])]:
            x, y = plot.extremes(values, width)
            if width == 1:
                iterations = [n for n in iterations for _ in (0, 1)]
            self.assertEqual(list(x), iterations, width)
            self.assertEqual(list(y), [values[n - 1] for n in iterations])

    def test_many_runs_legend_inside_and_colours_apart(self):
        # The command draws them all inside the picture.
        names = ["run-%03d-of-a-long-study.elapsed" % n for n in range(100)]
        paths = [self.write_file(name, EXAMPLE_OUTPUT, self.directory) for name in names]
        picture = self.picture("many.svg", *paths)
        root = ElementTree.parse(picture).getroot()
        width, height = (float(root.get(side).rstrip("pt")) for side in ("width", "height"))
        for node in root.iter(SVG + "text"):
            x, y = map(float, (node.get("x"), node.get("y")))
            self.assertTrue(0 <= x <= width and 0 <= y <= height, (node.text, x, y))
        self.assertTrue(set(names) <= set(svg_texts(picture)))
        with open(picture) as f:
            strokes = set(re.findall(r"stroke: (#[0-9a-f]{6})", f.read()))
        # Twenty runs' colours, besides the axes' and the grid's.
        self.assertGreater(len(strokes), 20)
        for count in (20, 100):
            names = ["run-%03d-of-a-long-study.elapsed" % n for n in range(count)]
            runs = [numpy.arange(1.0, 31.0) * (1 + n / 50) for n in range(count)]
            figure = plot.figure_of(runs, names)
            figure.canvas.draw()
            renderer = figure.canvas.get_renderer()
            legend, = figure.legends + [axes.get_legend() for axes in figure.axes
                                        if axes.get_legend()]
            box = figure.bbox
            extent = legend.get_window_extent(renderer)
            self.assertTrue(box.x0 <= extent.x0 and extent.x1 <= box.x1
                            and box.y0 <= extent.y0 and extent.y1 <= box.y1, (count, extent))
            texts = legend.get_texts()
            self.assertEqual([text.get_text() for text in texts], names)
            self.assertGreaterEqual(min(text.get_fontsize() for text in texts), 8)
            boxes = [text.get_window_extent(renderer) for text in texts]
            for n, one in enumerate(boxes):
                self.assertFalse(any(one.overlaps(other) for other in boxes[n + 1:]), n)
            # Nor over the panels.
            for axes in figure.axes:
                self.assertFalse(axes.get_window_extent(renderer).overlaps(extent))
            lines = figure.axes[1].get_lines()
            looks = {(matplotlib.colors.to_hex(line.get_color()), line.get_linestyle())
                     for line in lines}
            self.assertGreater(len({colour for colour, _ in looks}), 10)
            self.assertEqual(len(looks), min(count, 80))

    def test_fast_read_same_as_line_by_line(self):
        # Numbers that numpy reads are read as float() reads them; anything
        # else goes line by line, which names the faults.
        chance = random.Random(27)
        numbers = [chance.uniform(-1e6, 1e6) for _ in range(2000)]
        numbers += [chance.choice([1, -1]) * 10.0 ** chance.uniform(-320, 308)
                    for _ in range(2000)]
        plain = "".join("%r\n%f\n%.17e\n" % (n, n, n) for n in numbers).encode("ascii")
        for data, fast in [(plain, True), (b"1e5\n-.5\n+3\n5.\n.5E-3", True),
                           (b"", True), (b"7", True),
                           (b"1\n\n2\n", False), (b"1 2\n", False), (b"1_0\n", False),
                           (b" 1.5\r\n\t2\n", False), (b"1e999\n", False),
                           (b"1.2.3\n", False), (b"\n", False), (b"1e\n", False),
                           (b"--1\n", False), (b"+\n", False), (b"0x10\n", False),
                           (b"1\xff\n", False), (b"1e-400\n", True)]:
            read = plot.read_decimals(data)
            self.assertEqual(read is not None, fast, data[:40])
            try:
                by_line = plot.read_lines("run.elapsed", data)
            except plot.BadFile:
                self.assertIsNone(read, data)
                continue
            if read is not None:
                self.assertEqual(read.tobytes(), by_line.tobytes(), data[:40])
        self.assertEqual(list(plot.read_lines("a", b"1_0\n 1.5\r\n\t2\n")), [10.0, 1.5, 2.0])
        for data, message in [(b"1\n\n2\n", "a:2: not a number: ''"),
                              (b"1 2\n", "a:1: not a number: '1 2'"),
                              (b"1\ninf\n", "a:2: not a finite number: 'inf'")]:
            with self.assertRaisesRegex(plot.BadFile, "^%s$" % message.replace("$", "\\$")):
                plot.read_lines("a", data)

    @unittest.skipIf(mypy is None, "mypy is not importable: install python3-mypy")
    def test_annotations_check(self):
        # matplotlib's types where it has them (3.8 on), Any before.
        build = os.environ["TALLYSPAN_BUILD_DIR"]
        process = subprocess.Popen(
            [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
             "--ignore-missing-imports", "-p", "log.plot"], stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, universal_newlines=True, cwd=self.directory,
            env=dict(os.environ, MYPYPATH=build, PYTHONPATH=build))
        out = process.communicate()[0]
        self.assertEqual(process.returncode, 0, out)


if __name__ == "__main__":
    support.main()
