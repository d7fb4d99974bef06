"""Writes a realistic solver log of a given number of lines, and a short
one of rare cases.

A set-up section, the start line, then the solve: about one line in three an
iteration line, monitor and I/O lines between, across a year end.
"""

import datetime
import os
import random

SETUP = [
    "[main] solver 4.2.1 starting, 16 ranks",
    "[mesh] reading mesh/case.msh: 1843200 cells, 1862151 nodes",
    "[mesh] partitioned into 16 parts, imbalance 1.8%",
    "[setup] boundary conditions: inlet, outlet, wall, symmetry",
    "[setup] linear solver: GMRES(30), ILU(0) preconditioner",
]
BETWEEN = [
    "[monitor] lift %.6f drag %.6f moment %.6f",
    "[monitor] mass imbalance %.3e",
    "[io] checkpoint skipped (interval 50)",
    "[linear] %d inner iterations, final residual %.3e",
]


def write(path, lines, seed=2026):
    rng = random.Random(seed)
    moment = datetime.datetime(2025, 12, 31, 21, 30, 0)
    chunk = []
    out = open(path, "w")

    def emit(text):
        chunk.append("%s %s\n" % (moment.strftime("I%m%d %H:%M:%S.%f"), text))
        if len(chunk) >= 10000:
            out.writelines(chunk)
            del chunk[:]

    for text in SETUP:
        emit(text)
        moment += datetime.timedelta(microseconds=rng.randint(1000, 900000))
    emit("[setup] Solver scaffolding done")
    written = len(SETUP) + 1
    iteration = 0
    # Steps sized so that a year end falls about halfway through the run.
    step = max(1, int(5 * 3600 * 1e6 / max(lines, 1)))
    while written < lines:
        moment += datetime.timedelta(microseconds=rng.randint(step // 2, step * 3 // 2))
        if written % 3 == 0:
            iteration += 1
            emit("[solve] Iteration %d residual %.6e cfl %.2f dt %.3e" % (
                iteration, rng.random() * 10 ** -rng.randint(0, 8), 0.5 + rng.random(),
                rng.random() * 1e-3))
        else:
            template = rng.choice(BETWEEN)
            count = template.count("%")
            values = tuple(rng.random() if "%d" not in template else rng.randint(1, 30)
                           for _ in range(count))
            emit(template % values)
        written += 1
    out.writelines(chunk)
    out.close()
    return iteration



def is_leap(year):
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def rare_cases(year):
    """The lines of a short log, dated from `year`, with what the long logs
    rarely or never hold: iteration lines before the start line and earlier
    than it, the marker twice on one line and at the end of one, several
    year ends, the leap day of a later year (which only a conversion that
    counts the year ends right accepts), and a last line without its line
    end."""
    year_ends = next(n for n in range(2, 6) if is_leap(year + n))
    lines = [
        "I1230 23:59:59.999999 [solve] Iteration 0 before the start line",
        "I1231 10:00:00.000000 [setup] Solver scaffolding done",
        "I1231 09:00:00.500000 [solve] Iteration 1 earlier than the start",
        "I1231 23:59:59.999999 [solve] Iteration 2, the marker twice: Iteration",
        "I0101 00:00:00.000001 [io] no marker",
    ]
    for n in range(year_ends):
        lines.append("I0101 00:00:00.%06d [solve] Iteration %d a year end" % (n + 2, n + 3))
        lines.append("I%s 12:00:00.000000 Iteration" % ("1231" if n + 1 < year_ends else "0228"))
    lines += [
        "I0229 23:59:59.000001 [solve] Iteration on the leap day",
        "I0301 00:00:00.000000 [solve] Iteration the day after",
        "I0101 00:00:01.000000 [solve] Iteration without a line end",
    ]
    return lines


def write_rare_cases(path):
    """Writes rare_cases for the year of the file's ctime; returns the
    number of iteration lines."""
    while True:
        year = datetime.datetime.now().year
        lines = rare_cases(year)
        with open(path, "w") as out:
            out.write("\n".join(lines))
        # Written across a new year: write it again for the new one.
        if datetime.datetime.fromtimestamp(os.path.getctime(path)).year == year:
            return sum(1 for line in lines if "Iteration" in line)
