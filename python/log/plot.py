"""Pictures of converted logs (Python 3, matplotlib): the elapsed seconds
of one or several .elapsed files against the iteration, and above them the
seconds that each iteration took, each run labelled by its file name.

The command tallyspan-plot runs main(). It draws with matplotlib's Agg
backend alone, so it needs no display.
"""

import argparse
import contextlib
import io
import math
import os
import re
import secrets
import sys
import warnings
from typing import IO, Any, Dict, Iterator, List, Optional, Sequence, Tuple

import numpy
import numpy.typing

Values = numpy.typing.NDArray[numpy.float64]

FORMATS = (".png", ".svg")
# The picture's size in inches, and pixels per inch of a PNG: 1000 x 700.
SIZE = (10, 7)
DPI = 100
# From this many runs on, the legend goes below the panels in columns, in
# a smaller type, and the figure grows to hold it; and the runs take their
# colours from a palette of 20, each with one of four dash patterns.
MANY_RUNS = 20
MANY_COLOURS = "tab20"
DASHES = ("-", "--", ":", "-.")
LEGEND_TYPE = 8.0
# Beyond these magnitudes matplotlib's ticks overflow: such values are drawn
# divided by a power of ten, which the axis label gives.
HUGE = 1e300
TINY = 1e-300
# What an .elapsed file that the fast read takes may hold: decimal numbers
# alone, one a line.
DECIMAL = b"0123456789.+-eE\n"
# What a label cannot hold and still be written into an SVG (XML) or drawn:
# control characters, lone surrogates (the bytes of a file name that do not
# decode) and the two non-characters.
UNDRAWABLE = re.compile("[\x00-\x1f\x7f-\x9f\ud800-\udfff\ufffe\uffff]")


class BadFile(Exception):
    """An .elapsed file that cannot be read, or a line of one that is no
    finite number: the message names the file and the line."""


class BadPicture(ValueError):
    """A picture whose name ends in neither .png nor .svg."""


def picture_format(picture: str) -> str:
    """The format of picture from its extension, "png" or "svg"."""
    extension = os.path.splitext(picture)[1].lower()
    if extension not in FORMATS:
        raise BadPicture("the picture must be a %s file: %s" % (" or ".join(FORMATS), picture))
    return extension[1:]


def read_elapsed(path: str) -> Values:
    """The values of an .elapsed file, one float per line, each finite."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise BadFile("%s: %s" % (path, error))
    # One read: both ways below take the same bytes.
    values = read_decimals(data)
    if values is None:
        values = read_lines(path, data)
    return values


def read_decimals(data: bytes) -> Optional[Values]:
    """The values of data when it is decimal numbers alone, one a line, all
    finite, read by numpy; None for anything else, which read_lines reads."""
    if not data:
        return numpy.empty(0)
    if data.translate(None, DECIMAL):
        return None
    lines = data.count(b"\n") + (not data.endswith(b"\n"))
    try:
        with warnings.catch_warnings():
            # A file of empty lines reads as no data, with a warning.
            warnings.simplefilter("ignore")
            values = numpy.loadtxt(io.BytesIO(data), dtype=numpy.float64, comments=None,
                                   ndmin=1)
    except ValueError:
        return None
    # numpy passes over empty lines; read_lines names them.
    if values.shape != (lines,) or not numpy.isfinite(values).all():
        return None
    return values


def read_lines(path: str, data: bytes) -> Values:
    """The values of data, the bytes of the file path, line by line as
    float() reads them; a line that is none, or not finite, raises BadFile."""
    values = []
    try:
        for number, line in enumerate(io.TextIOWrapper(io.BytesIO(data)), 1):
            try:
                value = float(line)
            except ValueError:
                raise BadFile("%s:%d: not a number: %r" % (path, number, line.rstrip("\n")))
            if not math.isfinite(value):
                raise BadFile("%s:%d: not a finite number: %r"
                              % (path, number, line.rstrip("\n")))
            values.append(value)
    except UnicodeDecodeError as error:
        raise BadFile("%s: %s" % (path, error))
    return numpy.array(values, dtype=numpy.float64)


def per_iteration(values: Values) -> Values:
    """The seconds that each iteration took: its elapsed seconds less those
    of the iteration before (the first one's are from the start line)."""
    return numpy.diff(values, prepend=0.0)


def extremes(values: Values, width: int) -> Tuple[Values, Values]:
    """The iterations (from 1) and values of the lowest and the highest
    value of each width iterations of values, in the order they come."""
    count = len(values)
    whole = count - count % width
    rows = values[:whole].reshape(-1, width)
    lowest = rows.argmin(axis=1)
    highest = rows.argmax(axis=1)
    if whole < count:
        lowest = numpy.append(lowest, values[whole:].argmin())
        highest = numpy.append(highest, values[whole:].argmax())
    starts = numpy.arange(len(lowest)) * width
    indices = numpy.stack([starts + numpy.minimum(lowest, highest),
                           starts + numpy.maximum(lowest, highest)], axis=1).ravel()
    return (indices + 1).astype(numpy.float64), values[indices]


def labels(paths: Sequence[str]) -> List[str]:
    """Each run's label: its file name, or its path as given where two
    runs share a file name."""
    names = [os.path.basename(path) for path in paths]
    return [name if names.count(name) == 1 else path for name, path in zip(names, paths)]


def drawable(text: str) -> str:
    """text with each character that a picture cannot hold written as its
    escape: \\xff for a byte of a file name that does not decode."""
    def escape(match: "re.Match[str]") -> str:
        code = ord(match.group())
        if 0xdc80 <= code <= 0xdcff:
            code -= 0xdc00
        return "\\x%02x" % code if code < 0x100 else "\\u%04x" % code
    return UNDRAWABLE.sub(escape, text)


def scale(runs: Sequence[Values]) -> int:
    """The power of ten that the values of runs are drawn divided by: 0
    unless the largest magnitude among them overflows matplotlib's ticks."""
    largest = max((max(-float(values.min()), float(values.max())) for values in runs
                   if len(values)), default=0.0)
    if largest > HUGE or 0.0 < largest < TINY:
        return math.floor(math.log10(largest))
    return 0


def divided(values: Values, power: int) -> Values:
    """values divided by ten to the power, in two steps where one power of
    ten alone would overflow or vanish."""
    if abs(power) > 300:
        values = values * 10.0 ** -math.copysign(300, power)
        power -= int(math.copysign(300, power))
    return values * 10.0 ** -power


def figure_of(runs: Sequence[Values], names: Sequence[str], title: Optional[str] = None) -> Any:
    """The figure of runs (matplotlib's Figure, with an Agg canvas), each
    labelled by its name, with title above."""
    # The figure and its canvas made directly, without pyplot: no backend to
    # choose, no display, no state left behind between calls.
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=SIZE, dpi=DPI)
    FigureCanvasAgg(figure)
    steps, elapsed = figure.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": [1, 2]})
    power = scale(runs)
    if power:
        runs = [divided(values, power) for values in runs]
    # A run keeps two points in each column of the figure's pixels, its
    # lowest and its highest value there; the longest run fixes how many
    # iterations a column holds, the same for every run.
    longest = max((len(values) for values in runs), default=0)
    width = max(1, math.ceil(longest / (SIZE[0] * DPI)))
    styles = line_styles(len(runs))
    lines = []
    for values, style in zip(runs, styles):
        for axes, drawn in ((elapsed, values), (steps, per_iteration(values))):
            if width > 1:
                line, = axes.plot(*extremes(drawn, width), **style)
            else:
                line, = axes.plot(numpy.arange(1, len(drawn) + 1), drawn, marker=".", **style)
        lines.append(line)
    multiplier = " (\u00d7 1e%d)" % power if power else ""
    steps.set_ylabel("seconds per iteration" + multiplier)
    steps.set_title(drawable(title) if title is not None else "Time per iteration",
                    parse_math=False)
    elapsed.set_ylabel("elapsed seconds" + multiplier)
    elapsed.set_xlabel("iteration")
    for axes in (steps, elapsed):
        axes.grid(True, alpha=0.3)
    if len(runs) < MANY_RUNS:
        legend = elapsed.legend(lines, [str(n) for n in range(len(lines))], loc="upper left")
        label_legend(legend, names)
        figure.align_ylabels()
        figure.tight_layout()
    else:
        legend_below(figure, lines, names)
    return figure


def line_styles(count: int) -> List[Dict[str, Any]]:
    """The colour and dashes of each of count runs: matplotlib's ten
    colours for a few runs, and for more, twenty colours each with four
    dash patterns, so that no two of the first eighty look alike."""
    if count <= 10:
        return [{"color": "C%d" % (n % 10)} for n in range(count)]
    import matplotlib
    palette = matplotlib.colormaps[MANY_COLOURS].colors
    return [{"color": palette[n % len(palette)],
             "linestyle": DASHES[n // len(palette) % len(DASHES)]} for n in range(count)]


def label_legend(legend: Any, names: Sequence[str]) -> None:
    """Writes names into legend's entries, as they are: matplotlib leaves
    out of a legend a label that starts with "_", and reads "$" as maths."""
    for text, name in zip(legend.get_texts(), names):
        text.set_text(drawable(name))
        text.set_parse_math(False)


def legend_below(figure: Any, lines: List[Any], names: Sequence[str]) -> None:
    """The legend of many runs below the panels, in as many columns as the
    figure's width holds; the figure grows to hold its rows."""
    renderer = figure.canvas.get_renderer()

    def legend(columns: int) -> Any:
        made = figure.legend(lines, [str(n) for n in range(len(lines))], loc="lower center",
                             ncols=columns, fontsize=LEGEND_TYPE, frameon=False,
                             borderaxespad=0.2)
        label_legend(made, names)
        return made

    one = legend(1)
    column = one.get_window_extent(renderer).width
    one.remove()
    room = SIZE[0] * DPI
    if column > room:
        # A name wider than the figure: the figure grows to its width.
        figure.set_figwidth(column * 1.02 / DPI)
        room = column
    below = legend(max(1, int(room // column)))
    height = below.get_window_extent(renderer).height + 0.2 * DPI
    figure.set_figheight(SIZE[1] + height / DPI)
    figure.align_ylabels()
    figure.tight_layout(rect=(0, height / (figure.get_figheight() * DPI), 1, 1))


def draw(paths: Sequence[str], picture: str, title: Optional[str] = None) -> None:
    """Draws the .elapsed files paths into picture, a .png or .svg file."""
    kind = picture_format(picture)
    runs = [read_elapsed(path) for path in paths]
    import matplotlib

    with matplotlib.rc_context({"svg.hashsalt": "tallyspan", "svg.fonttype": "none"}):
        figure = figure_of(runs, labels(paths), title)
        # No date or version in the file: the same data give the same bytes.
        metadata = {"Software": None} if kind == "png" else {"Date": None, "Creator": None}
        with replacing(picture) as f:
            figure.savefig(f, format=kind, metadata=metadata)


@contextlib.contextmanager
def replacing(path: str) -> Iterator[IO[bytes]]:
    """A new file that takes path's place once written whole, and is
    removed on any failure: a temporary file beside it, renamed."""
    directory, name = os.path.split(path)
    temporary = os.path.join(directory, ".%s.%s" % (name, secrets.token_hex(4)))
    # Made as open() makes a file, with the permissions that the umask
    # leaves, and never over another file.
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        with os.fdopen(descriptor, "wb") as f:
            yield f
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv: Optional[Sequence[str]] = None) -> int:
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
    try:
        draw(arguments.files, arguments.output, arguments.title)
    except BadPicture as error:
        parser.error(str(error))
    except (BadFile, OSError) as error:
        print("tallyspan-plot: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
