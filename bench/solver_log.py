"""Writes a realistic solver log of a given number of lines.

A set-up section, the start line, then the solve: about one line in three an
iteration line, monitor and I/O lines between, across a year end.
"""

import datetime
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
