"""Pictures of converted logs (Python 3, matplotlib): the elapsed seconds
of one or several .elapsed files against the iteration, and above them the
seconds that each iteration took, each run labelled by its file name.

The command tallyspan-plot runs main(). It draws with matplotlib's Agg
backend alone, so it needs no display.
"""

import argparse
import os
import sys

FORMATS = (".png", ".svg")
# The picture's size in inches, and pixels per inch of a PNG: 1000 x 700.
SIZE = (10, 7)
DPI = 100


class BadFile(Exception):
    """An .elapsed file that cannot be read, or a line of one that is no
    number: the message names the file and the line."""


def read_elapsed(path):
    """The values of an .elapsed file, one float per line."""
    values = []
    try:
        with open(path) as f:
            for number, line in enumerate(f, 1):
                try:
                    values.append(float(line))
                except ValueError:
                    raise BadFile("%s:%d: not a number: %r" % (path, number, line.rstrip("\n")))
    except (OSError, UnicodeDecodeError) as error:
        raise BadFile("%s: %s" % (path, error))
    return values


def per_iteration(values):
    """The seconds that each iteration took: its elapsed seconds less those
    of the iteration before (the first one's are from the start line)."""
    return [value - before for before, value in zip([0.0] + values[:-1], values)]


def labels(paths):
    """Each run's label: its file name, or its path as given where two
    runs share a file name."""
    names = [os.path.basename(path) for path in paths]
    return [name if names.count(name) == 1 else path for name, path in zip(names, paths)]


def draw(paths, picture, title=None):
    """Draws the .elapsed files paths into picture, a .png or .svg file."""
    extension = os.path.splitext(picture)[1].lower()
    if extension not in FORMATS:
        raise ValueError("the picture must be a %s file: %s" % (" or ".join(FORMATS), picture))
    runs = [read_elapsed(path) for path in paths]
    # The figure and its canvas made directly, without pyplot: no backend to
    # choose, no display, no state left behind between calls.
    import matplotlib
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    with matplotlib.rc_context({"svg.hashsalt": "tallyspan", "svg.fonttype": "none"}):
        figure = Figure(figsize=SIZE, dpi=DPI)
        FigureCanvasAgg(figure)
        steps, elapsed = figure.subplots(2, 1, sharex=True,
                                         gridspec_kw={"height_ratios": [1, 2]})
        for values, label in zip(runs, labels(paths)):
            iterations = range(1, len(values) + 1)
            elapsed.plot(iterations, values, marker=".", label=label)
            steps.plot(iterations, per_iteration(values), marker=".", label=label)
        steps.set_ylabel("seconds per iteration")
        steps.set_title(title if title is not None else "Time per iteration")
        elapsed.set_ylabel("elapsed seconds")
        elapsed.set_xlabel("iteration")
        for axes in (steps, elapsed):
            axes.grid(True, alpha=0.3)
        elapsed.legend(loc="upper left")
        figure.align_ylabels()
        figure.tight_layout()
        # No date or version in the file: the same data give the same bytes.
        metadata = {"Software": None} if extension == ".png" else {"Date": None, "Creator": None}
        figure.savefig(picture, metadata=metadata)


def main(argv=None):
    """tallyspan-plot -o PICTURE [--title TEXT] ELAPSED...; returns the
    exit status: 0 once the picture is written, 1 when a file does not
    read, 2 for a bad command line."""
    parser = argparse.ArgumentParser(
        prog="tallyspan-plot",
        description="Draw .elapsed files (as tallyspan writes them) into a PNG or SVG "
                    "picture: the seconds per iteration, and the elapsed seconds "
                    "against the iteration, each run labelled by its file name.")
    parser.add_argument("-o", "--output", required=True, metavar="PICTURE",
                        help="the picture to write: a .png or .svg file")
    parser.add_argument("--title", help="the picture's title")
    parser.add_argument("files", nargs="+", metavar="ELAPSED")
    arguments = parser.parse_args(argv)
    if os.path.splitext(arguments.output)[1].lower() not in FORMATS:
        parser.error("the picture must be a .png or .svg file: %s" % arguments.output)
    try:
        draw(arguments.files, arguments.output, arguments.title)
    except (BadFile, OSError) as error:
        print("tallyspan-plot: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
