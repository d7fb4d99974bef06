"""Times the conversion seven ways, side by side, on generated solver logs:

- peer.py, the conversion as a Python 2.7 user first writes it;
- peer_fast.py, as a careful Python user writes it for speed;
- the module's tallyspan(), called from a small script;
- the tallyspan program;
- floor, straightforward single-threaded C++ without the interpreter: the
  yardstick;
- floor --populate 2: the same, its read helped by two more threads that
  fault the buffer in while the read fills it;
- floor --threads N: the same on N threads, what more cores could give.

    python2.7 bench/run.py [--build DIR] [--lines N[,N...]] [--runs N] [--threads N]

Each figure is the median of --runs runs of the whole process, taken in
rounds of one run each, each round in an order of its own, so that a drift
of the machine's speed spreads over all, and each right after an unmeasured
run of the same command, so that the memory is warm: wall time and peak
resident memory; a ratio is the median of the ratios within each round. The
outputs of all seven must be
byte-identical, on each log and on a short log of rare cases (there the
multi-threaded floor on every number of threads up to one a line, so that
every cut between two lines is tried). Then per-call times of
extract_datetime_from_line, the module's against the peer's, and of a
header with a ten-million-digit field.
"""

import optparse
import random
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
    """Microseconds per call of `statement`, the best of five timings."""
    code = ("import timeit, sys; sys.path.insert(0, %r)\n"
            "import %s as m\n%s\n"
            "t = timeit.Timer(%r, 'from __main__ import m, line')\n"
            "n = 1\n"
            "while t.timeit(n) < 0.2: n *= 2\n"
            "print min(t.repeat(5, n)) / n * 1e6\n") % (HERE, module, setup, statement)
    out = subprocess.check_output([sys.executable, "-c", code], env=env, cwd=workdir)
    return float(out)


def check_rare_cases(contenders, floor, env, workdir):
    """Every contender's output on the log of rare cases, and the floor's on
    every number of threads up to one a line, against the module's."""
    log_path = os.path.join(workdir, "rare.log")
    solver_log.write_rare_cases(log_path)
    with open(log_path) as f:
        lines = len(f.readlines())
    commands = contenders + [("floor --threads %d" % n, floor + ["--threads", str(n)])
                             for n in range(2, lines + 2)]
    outputs = {}
    for name, command in commands:
        outputs[name] = run_once(command, log_path, env, workdir)[1]
    expected = outputs["module tallyspan()"]
    wrong = sorted(name for name, output in outputs.items() if output != expected)
    if wrong:
        sys.exit("benchmark: on the log of rare cases, the output of %s differs from the module's"
                 % ", ".join(wrong))
    os.remove(log_path)


def run_once(command, log_path, env, workdir):
    """((wall s, peak MB), output bytes) of one run."""
    output = os.path.join(workdir, "out")
    figures = measure(command + [log_path, output], env, workdir)
    with open(output, "rb") as f:
        text = f.read()
    os.remove(output)
    return figures, text


def main():
    parser = optparse.OptionParser(
        usage="%prog [--build DIR] [--lines N,N] [--runs N] [--threads N]")
    parser.add_option("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_option("--lines", default="300000,3000000")
    parser.add_option("--runs", type="int", default=5)
    parser.add_option("--threads", type="int", default=4,
                      help="threads of the multi-threaded floor")
    options, _ = parser.parse_args()
    build = os.path.abspath(options.build)
    env = dict(os.environ, PYTHONPATH=build, PYTHONDONTWRITEBYTECODE="1")
    workdir = tempfile.mkdtemp(prefix="tallyspan-bench-")
    floor = [os.path.join(build, "bench", "floor")]
    threaded = "floor, %d threads" % options.threads
    contenders = [
        ("python peer", [sys.executable, os.path.join(HERE, "peer.py")]),
        ("careful peer", [sys.executable, os.path.join(HERE, "peer_fast.py")]),
        ("module tallyspan()", [sys.executable, "-c", MODULE_SCRIPT]),
        ("tallyspan program", [os.path.join(build, "tallyspan")]),
        ("floor, 1 thread", floor),
        # What two more threads could give the read alone: they fault the
        # buffer in while the read fills it.
        ("floor, read helped", floor + ["--populate", "2"]),
        (threaded, floor + ["--threads", str(options.threads)]),
    ]
    try:
        check_rare_cases(contenders, floor, env, workdir)
        for lines in [int(n) for n in options.lines.split(",")]:
            log_path = os.path.join(workdir, "run.log")
            iterations = solver_log.write(log_path, lines)
            log_mb = os.path.getsize(log_path) / 1e6
            print
            print "log: %d lines, %.1f MB, %d iteration lines (median of %d runs)" % (
                lines, log_mb, iterations, options.runs)
            runs = dict((name, []) for name, _ in contenders)
            outputs = {}
            for round_number in range(options.runs):
                # Each round in an order of its own, the same from one
                # benchmark to the next, and each measured run right after
                # an unmeasured one of the same command: a run that follows
                # another that freed a lot of memory pays for the kernel's
                # getting it back, and on this kind of machine that is a
                # tenth of a second.
                order = list(contenders)
                random.Random(round_number).shuffle(order)
                for name, command in order:
                    run_once(command, log_path, env, workdir)
                    figures, outputs[name] = run_once(command, log_path, env, workdir)
                    runs[name].append(figures)
            if len(set(outputs.values())) != 1:
                sys.exit("benchmark: the outputs differ")
            figures = dict((name, (median([r[0] for r in runs[name]]),
                                   median([r[1] for r in runs[name]])))
                           for name, _ in contenders)
            # A ratio is the median of the ratios within each round: the
            # machine's speed drifts between rounds, not within one.
            def ratio(a, b):
                return median([x[0] / y[0] for x, y in zip(runs[a], runs[b])])
            print "%-20s %8s %8s %8s %8s %10s %8s" % (
                "", "wall s", "peak MB", "peak/log", "peer/x", "careful/x", "x/floor")
            for name, _ in contenders:
                wall, peak = figures[name]
                print "%-20s %8.3f %8.1f %8.2f %8.1f %10.1f %8.2f" % (
                    name, wall, peak, peak / log_mb, ratio("python peer", name),
                    ratio("careful peer", name), ratio(name, "floor, 1 thread"))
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
        constructor = per_call(env, workdir, "datetime",
                               "m.datetime(2024, 5, 23, 14, 7, 9, 250)", "line = None")
        print "  (the datetime.datetime constructor called from Python: %.3f us)" % constructor
        huge = per_call(env, workdir, "log.tallyspan",
                        "try: m.extract_datetime_from_line(line, 2024)\nexcept OverflowError: pass",
                        "line = 'I0523 14:07:' + '9' * 10 ** 7 + '.5 Iteration'")
        print "  a ten-million-digit second field: %.1f ms per call (OverflowError)" % (huge / 1e3)
    finally:
        shutil.rmtree(workdir)


if __name__ == "__main__":
    main()
