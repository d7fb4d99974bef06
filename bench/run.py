"""Times the conversion side by side, for both editions, on generated solver
logs:

- peer.py, the conversion as a Python user first writes it (text mode,
  strip, split, int, datetime), under Python 2.7 and under Python 3;
- peer_fast.py, as a careful Python user writes it for speed, under both;
- each edition's module, tallyspan() called from a small script;
- each edition's program, tallyspan and tallyspan3;
- floor, straightforward single-threaded C++ without the interpreter, the
  whole log read into one buffer: the yardstick;
- floor --chunked: the same reading in chunks of 1 MiB into one buffer and
  keeping 8-byte records rather than the text;
- floor --populate 2: the whole-buffer floor, its read helped by two more
  threads that fault the buffer in while the read fills it;
- floor --threads N: the same on N threads, what more cores could give.

    python bench/run.py [--build DIR] [--python2 PATH] [--python3 PATH]
                        [--lines N[,N...]] [--runs N] [--threads N] [--pause S]
                        [--only NAME[,NAME...]] [--warm-only]

Either interpreter runs it: an edition is measured where the build holds
its program (a system root's build holds the 3.x edition alone; tools/
benchmark runs it there with the root's interpreter).

Each figure is the median of --runs runs of the whole process, taken in
rounds of one run each, each round in an order of its own, so that a drift
of the machine's speed spreads over all. Warm: each measured run right
after an unmeasured run of the same command. Cold: each measured run after
--pause seconds of rest, in which the memory that the last run freed goes
back to the machine's host. Wall time and peak resident memory, each run
started by bench/measure.cpp's small launcher (started from this
interpreter, a run's peak would count this one's size); a ratio is
the median of the ratios within each round. The outputs of all must be
byte-identical, on each log and on a short log of rare cases (there the
multi-threaded floor on every number of threads up to one a line, so that
every cut between two lines is tried). Then per-call times (and, where
valgrind is installed, instruction counts) of extract_datetime_from_line
under each edition, the module's against the peer's and a bare
datetime.datetime(...) call, and of a header with a ten-million-digit
field: bench/per_call.py.
"""

from __future__ import print_function

import hashlib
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


class Runner(object):
    """Runs the contenders in `workdir` with `env`, each started by the small
    launcher that the build holds beside the floor, bench/measure.cpp: a
    child's peak counts the memory of the process it was forked from, and
    this one is an interpreter."""

    def __init__(self, build, env, workdir):
        self.launcher = os.path.join(build, "bench", "measure")
        self.env = env
        self.workdir = workdir

    def measure(self, command):
        """Wall seconds and peak resident megabytes of one run."""
        result_path = os.path.join(self.workdir, "measured")
        launcher_status = subprocess.call([self.launcher, result_path] + command,
                                          env=self.env, cwd=self.workdir)
        if launcher_status != 0:
            sys.exit("benchmark: the launcher failed with status %d" % launcher_status)
        with open(result_path) as f:
            elapsed, peak_kib, wait_status = f.read().split()
        os.remove(result_path)
        if int(wait_status) != 0:
            sys.exit("benchmark: %s failed with wait status %s" % (command[0], wait_status))
        return float(elapsed), int(peak_kib) / 1024.0

    def once(self, command, log_path):
        """((wall s, peak MB), digest of the output) of one run."""
        output = os.path.join(self.workdir, "out")
        figures = self.measure(command + [log_path, output])
        with open(output, "rb") as f:
            text = hashlib.sha256(f.read()).hexdigest()
        os.remove(output)
        return figures, text


def check_rare_cases(contenders, floor, runner):
    """Every contender's output on the log of rare cases, and the floor's on
    every number of threads up to one a line, against the module's."""
    log_path = os.path.join(runner.workdir, "rare.log")
    solver_log.write_rare_cases(log_path)
    with open(log_path) as f:
        lines = len(f.readlines())
    commands = contenders + [("floor --threads %d" % n, floor + ["--threads", str(n)])
                             for n in range(2, lines + 2)]
    outputs = {}
    for name, command in commands:
        outputs[name] = runner.once(command, log_path)[1]
    expected = outputs[[name for name, _ in contenders if name.endswith(" module")][0]]
    wrong = sorted(name for name, output in outputs.items() if output != expected)
    if wrong:
        sys.exit("benchmark: on the log of rare cases, the output of %s differs from the module's"
                 % ", ".join(wrong))
    os.remove(log_path)


def version_of(python):
    """"2.7", "3.11", ...: the interpreter's version."""
    return subprocess.check_output(
        [python, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"]).decode().strip()


def contenders_for(build, editions, threads, only):
    """(name, command) of each contender, and the names of each edition's
    peers: {edition: (plain peer, careful peer)}. With `only`, the
    contenders whose names begin so, and the floors."""
    floor = [os.path.join(build, "bench", "floor")]
    contenders = []
    peers = {}
    for edition, python, program in editions:
        peers[edition] = ("%s python peer" % edition, "%s careful peer" % edition)
        contenders += [
            (peers[edition][0], [python, os.path.join(HERE, "peer.py")]),
            (peers[edition][1], [python, os.path.join(HERE, "peer_fast.py")]),
            ("%s module" % edition, [python, "-c", MODULE_SCRIPT]),
            ("%s program" % edition, [os.path.join(build, program)]),
        ]
    floors = [
        ("floor, 1 thread", floor),
        ("floor, chunked", floor + ["--chunked"]),
        # What two more threads could give the read alone: they fault the
        # buffer in while the read fills it.
        ("floor, read helped", floor + ["--populate", "2"]),
        ("floor, %d threads" % threads, floor + ["--threads", str(threads)]),
    ]
    if only:
        contenders = [c for c in contenders if any(c[0].startswith(o) for o in only)]
        floors = floors[:2]
    return contenders + floors, peers


def print_table(contenders, peers, runs, log_mb):
    """One row a contender: warm and cold wall time, peak memory, and the
    ratios to its edition's peers (a floor: to the last edition's) and to
    the floors; "-" for what was not run."""
    def wall(name, temperature):
        figures = runs[temperature].get(name)
        return median([r[0] for r in figures]) if figures else None

    def ratio(a, b, temperature="warm"):
        x, y = runs[temperature].get(a), runs[temperature].get(b)
        if not x or not y:
            return None
        return median([p[0] / q[0] for p, q in zip(x, y)])

    def shown(value, width, places):
        return "%*s" % (width, "-") if value is None else "%*.*f" % (width, places, value)
    print("%-20s %7s %7s %7s %8s %7s %8s %7s %7s %8s" % (
        "", "warm s", "cold s", "peak MB", "peak/log", "peer/x", "careful/x", "x/floor",
        "x/chunk", "cold x/chunk"))
    last_edition = sorted(peers)[-1]
    for name, _ in contenders:
        edition = name.split()[0] if name.split()[0] in peers else last_edition
        plain, careful = peers[edition]
        peak = median([r[1] for r in runs["warm"][name]])
        print("%-20s %s %s %7.1f %8.2f %s %s %s %s %s" % (
            name, shown(wall(name, "warm"), 7, 3), shown(wall(name, "cold"), 7, 3), peak,
            peak / log_mb, shown(ratio(plain, name), 7, 1), shown(ratio(careful, name), 8, 1),
            shown(ratio(name, "floor, 1 thread"), 7, 2), shown(ratio(name, "floor, chunked"), 7, 2),
            shown(ratio(name, "floor, chunked", "cold"), 8, 2)))


def main():
    parser = optparse.OptionParser(
        usage="%prog [--build DIR] [--python2 PATH] [--python3 PATH] [--lines N,N] [--runs N]"
              " [--threads N] [--pause S] [--only NAME,NAME] [--warm-only]")
    parser.add_option("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_option("--python2", default="/usr/bin/python2.7",
                      help="the interpreter of the 2.7 edition in the build")
    parser.add_option("--python3", default="/usr/bin/python3",
                      help="the interpreter of the 3.x edition in the build")
    parser.add_option("--only", default="",
                      help="the contenders whose names begin so (and the floors), for a"
                           " quicker look: \"3.11 module,3.11 program\"")
    parser.add_option("--warm-only", action="store_true", help="no cold runs")
    parser.add_option("--lines", default="300000,3000000")
    parser.add_option("--runs", type="int", default=5)
    parser.add_option("--threads", type="int", default=4,
                      help="threads of the multi-threaded floor")
    parser.add_option("--pause", type="float", default=3.0,
                      help="seconds of rest before each cold run")
    options, _ = parser.parse_args()
    build = os.path.abspath(options.build)
    programs = [(options.python2, "tallyspan"), (options.python3, "tallyspan3")]
    editions = [(version_of(python), python, program) for python, program in programs
                if os.path.exists(os.path.join(build, program))]
    pythons = [python for _, python, _ in editions]
    env = dict(os.environ, PYTHONPATH=build, PYTHONDONTWRITEBYTECODE="1")
    workdir = tempfile.mkdtemp(prefix="tallyspan-bench-")
    floor = [os.path.join(build, "bench", "floor")]
    only = [name for name in options.only.split(",") if name]
    contenders, peers = contenders_for(build, editions, options.threads, only)
    try:
        runner = Runner(build, env, workdir)
        check_rare_cases(contenders, floor, runner)
        for lines in [int(n) for n in options.lines.split(",")]:
            log_path = os.path.join(workdir, "run.log")
            iterations = solver_log.write(log_path, lines)
            log_mb = os.path.getsize(log_path) / 1e6
            print()
            print("log: %d lines, %.1f MB, %d iteration lines (median of %d runs)" % (
                lines, log_mb, iterations, options.runs))
            runs = {"warm": dict((name, []) for name, _ in contenders),
                    "cold": dict((name, []) for name, _ in contenders)}
            outputs = {}
            for round_number in range(options.runs):
                # Each round in an order of its own, the same from one
                # benchmark to the next. A warm run follows an unmeasured
                # one of the same command: a run that follows another that
                # freed a lot of memory pays for the kernel's getting it
                # back, and on this kind of machine that is a tenth of a
                # second. A cold run follows a rest, so that it does pay.
                order = list(contenders)
                random.Random(round_number).shuffle(order)
                for name, command in order:
                    runner.once(command, log_path)
                    figures, outputs[name] = runner.once(command, log_path)
                    runs["warm"][name].append(figures)
                    if options.warm_only:
                        continue
                    time.sleep(options.pause)
                    figures, outputs[name] = runner.once(command, log_path)
                    runs["cold"][name].append(figures)
            if len(set(outputs.values())) != 1:
                sys.exit("benchmark: the outputs differ")
            print_table(contenders, peers, runs, log_mb)
            os.remove(log_path)
        if not only:
            print_per_call(build, pythons, env, workdir)
    finally:
        shutil.rmtree(workdir)


def print_per_call(build, pythons, env, workdir):
    """bench/per_call.py under each edition."""
    for python in pythons:
        if python is not None:
            sys.stdout.flush()
            subprocess.check_call([python, os.path.join(HERE, "per_call.py"), "--build", build],
                                  env=env, cwd=workdir)


if __name__ == "__main__":
    main()
