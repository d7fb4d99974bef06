"""Times the conversion four ways, side by side, on generated solver logs:

- the module's tallyspan(), called from a small script;
- the tallyspan program;
- peer.py, the same conversion as a plain Python 2.7 script;
- floor, straightforward C++ without the interpreter: the yardstick.

    python2.7 bench/run.py [--build DIR] [--lines N[,N...]] [--runs N]

Each figure is the median of --runs runs of the whole process: wall time and
peak resident memory. The outputs of all four must be byte-identical. Then
per-call times of extract_datetime_from_line, the module's against the
peer's, and of a header with a ten-million-digit field.
"""

import optparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import solver_log  # noqa: E402

MODULE_SCRIPT = "import sys, log.tallyspan as t; t.tallyspan(sys.argv[1], sys.argv[2])"


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2.0


def measure(command, env, workdir):
    """Wall seconds and peak resident megabytes of one run."""
    started = time.time()
    process = subprocess.Popen(command, env=env, cwd=workdir)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.time() - started
    if status != 0:
        sys.exit("benchmark: %s failed with status %d" % (command[0], status))
    return elapsed, usage.ru_maxrss / 1024.0


def per_call(env, workdir, module, statement, setup=""):
    """Microseconds per call of `statement`, the median of five timings."""
    code = ("import timeit, sys; sys.path.insert(0, %r)\n"
            "import %s as m\n%s\n"
            "t = timeit.Timer(%r, 'from __main__ import m, line')\n"
            "n = 1\n"
            "while t.timeit(n) < 0.2: n *= 2\n"
            "print min(t.repeat(5, n)) / n * 1e6\n") % (HERE, module, setup, statement)
    out = subprocess.check_output([sys.executable, "-c", code], env=env, cwd=workdir)
    return float(out)


def main():
    parser = optparse.OptionParser(usage="%prog [--build DIR] [--lines N,N] [--runs N]")
    parser.add_option("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_option("--lines", default="300000,3000000")
    parser.add_option("--runs", type="int", default=5)
    options, _ = parser.parse_args()
    build = os.path.abspath(options.build)
    env = dict(os.environ, PYTHONPATH=build, PYTHONDONTWRITEBYTECODE="1")
    workdir = tempfile.mkdtemp(prefix="tallyspan-bench-")
    contenders = [
        ("python peer", [sys.executable, os.path.join(HERE, "peer.py")]),
        ("module tallyspan()", [sys.executable, "-c", MODULE_SCRIPT]),
        ("tallyspan program", [os.path.join(build, "tallyspan")]),
        ("C++ floor", [os.path.join(build, "bench", "floor")]),
    ]
    try:
        for lines in [int(n) for n in options.lines.split(",")]:
            log_path = os.path.join(workdir, "run.log")
            iterations = solver_log.write(log_path, lines)
            log_mb = os.path.getsize(log_path) / 1e6
            print
            print "log: %d lines, %.1f MB, %d iteration lines (median of %d runs)" % (
                lines, log_mb, iterations, options.runs)
            figures = {}
            outputs = {}
            for name, command in contenders:
                output = os.path.join(workdir, "out-" + name.split()[0])
                runs = [measure(command + [log_path, output], env, workdir)
                        for _ in range(options.runs)]
                figures[name] = (median([r[0] for r in runs]), median([r[1] for r in runs]))
                with open(output, "rb") as f:
                    outputs[name] = f.read()
                os.remove(output)
            if len(set(outputs.values())) != 1:
                sys.exit("benchmark: the outputs differ")
            peer = figures["python peer"][0]
            floor = figures["C++ floor"][0]
            print "%-20s %9s %9s %9s %9s %9s" % ("", "wall s", "peak MB", "peak/log",
                                                 "peer/x", "x/floor")
            for name, _ in contenders:
                wall, peak = figures[name]
                print "%-20s %9.3f %9.1f %9.2f %9.1f %9.2f" % (
                    name, wall, peak, peak / log_mb, peer / wall, wall / floor)
            os.remove(log_path)

        line = "I0523 14:07:09.000250 [solve] Iteration 1 residual 1.0e-03"
        setup = "line = %r" % line
        module = per_call(env, workdir, "log.tallyspan", "m.extract_datetime_from_line(line, 2024)",
                          setup)
        peer = per_call(env, workdir, "peer", "m.extract_datetime_from_line(line, 2024)", setup)
        print
        print "extract_datetime_from_line, one well-formed line:"
        print "  module %.3f us, peer %.3f us per call: %.1f times faster" % (
            module, peer, peer / module)
        huge = per_call(env, workdir, "log.tallyspan",
                        "try: m.extract_datetime_from_line(line, 2024)\nexcept OverflowError: pass",
                        "line = 'I0523 14:07:' + '9' * 10 ** 7 + '.5 Iteration'")
        print "  a ten-million-digit second field: %.1f ms per call (OverflowError)" % (huge / 1e3)
    finally:
        shutil.rmtree(workdir)


if __name__ == "__main__":
    main()
