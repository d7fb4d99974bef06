"""Does faulting in the input buffer from a few threads pay? The floor reads
as the module does (one fread through the FILE* into a buffer of huge pages)
and, with --fault-in N, first touches every page of the buffer from N
threads; with --populate N, N threads fault the pages in while the fread
runs, writing nothing. This times the read, the touching included, in fresh
processes, on generated logs of each size, three ways:

- warm: the runs back to back, the log in the page cache;
- cold memory: a pause before each run (--pause seconds), in which the
  memory that the last run freed goes back to the machine's host, so that
  the kernel must get it back and clear it again: on this virtual machine
  that, not the copy, is most of a cold read;
- cold file: back to back, the log evicted from the page cache before each
  run.

    python2.7 bench/fault_in.py [--build DIR] [--lines N,N] [--runs N] [--threads N,N] [--pause S]

Each cell is the median read in milliseconds, written as the touching before
it plus the fread, and the median wall time of the whole floor in seconds
(its output thrown away); the runs are taken in rounds of one run of each
way of reading.
"""

import optparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import solver_log  # noqa: E402
from run import median  # noqa: E402


def evict(path):
    """Drops the file's pages from the page cache (they are clean: the
    file was synced when written)."""
    subprocess.check_call(["dd", "if=" + path, "iflag=nocache", "count=0", "status=none"])


def read_ms(floor, path, options):
    """(touching ms, fread ms, wall s) of one run of the floor."""
    started = time.time()
    report = subprocess.Popen(floor + ["--phases"] + options + [path, os.devnull],
                              stderr=subprocess.PIPE).communicate()[1]
    wall = time.time() - started
    phases = dict((name.strip(), float(ms)) for name, ms in
                  re.findall(r"^  (\S[^\n]*?)\s+([0-9.]+) ms$", report, re.M))
    return phases.get("fault-in", 0.0), phases["read"], wall


def main():
    parser = optparse.OptionParser(
        usage="%prog [--build DIR] [--lines N,N] [--runs N] [--threads N,N] [--pause S]")
    parser.add_option("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_option("--lines", default="30000,3000000,30000000")
    parser.add_option("--runs", type="int", default=7)
    parser.add_option("--threads", default="2,4,8")
    parser.add_option("--pause", type="float", default=6.0)
    options, _ = parser.parse_args()
    floor = [os.path.join(os.path.abspath(options.build), "bench", "floor")]
    counts = [int(n) for n in options.threads.split(",")]
    ways = [("read alone", [])]
    ways += [("touched first, %d threads" % n, ["--fault-in", str(n)]) for n in counts]
    ways += [("populated during, %d threads" % n, ["--populate", str(n)]) for n in counts]
    states = ("warm", "cold memory", "cold file")
    workdir = tempfile.mkdtemp(prefix="tallyspan-fault-in-")
    try:
        print "touching + fread ms, wall s; median of %d runs" % options.runs
        for lines in [int(n) for n in options.lines.split(",")]:
            path = os.path.join(workdir, "run.log")
            solver_log.write(path, lines)
            with open(path) as f:
                os.fsync(f.fileno())
            runs = dict(((state, name), []) for state in states for name, _ in ways)
            for state in states:
                for _ in range(options.runs):
                    for name, arguments in ways:
                        if state == "cold memory":
                            time.sleep(options.pause)
                        elif state == "cold file":
                            evict(path)
                        runs[state, name].append(read_ms(floor, path, arguments))
            print
            print "%-30s" % ("%d lines, %.0f MB" % (lines, os.path.getsize(path) / 1e6)) + "".join(
                "%24s" % state for state in states)
            for name, _ in ways:
                print "%-30s" % name + "".join(
                    "%24s" % ("%.1f + %.1f, %.3f" % tuple(median([r[i] for r in runs[state, name]])
                                                          for i in range(3)))
                    for state in states)
            sys.stdout.flush()
            os.remove(path)
    finally:
        shutil.rmtree(workdir)


if __name__ == "__main__":
    main()
