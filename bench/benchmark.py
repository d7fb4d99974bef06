"""Prints how fast tallyspan converts a large synthetic log.

    PYTHONPATH=build python2.7 bench/benchmark.py [megabytes]

The log has a set-up section, the start line, then iteration lines with an
ordinary line after every third one, across a year end.
"""

import datetime
import os
import resource
import shutil
import sys
import tempfile
import time

import log.tallyspan as tallyspan


def write_log(path, megabytes):
    moment = datetime.datetime(2023, 12, 31, 22, 0, 0)
    step = datetime.timedelta(microseconds=37123)
    with open(path, "w") as f:
        f.write("D1231 21:59:59.000000 [main] starting\n")
        f.write("D1231 22:00:00.000000 [setup] Solver scaffolding done\n")
        iteration = 0
        while f.tell() < megabytes * 1000000:
            iteration += 1
            moment += step
            stamp = moment.strftime("D%m%d %H:%M:%S.%f")
            f.write("%s [solve] Iteration %d residual 1.0e-03 cfl 0.50\n" % (stamp, iteration))
            if iteration % 3 == 0:
                f.write("%s [monitor] lift 0.412 drag 0.0187\n" % stamp)
    return iteration


def main():
    megabytes = float(sys.argv[1]) if len(sys.argv) > 1 else 100
    directory = tempfile.mkdtemp(prefix="tallyspan-bench-")
    try:
        log_path = os.path.join(directory, "big.log")
        output_path = os.path.join(directory, "out.txt")
        iterations = write_log(log_path, megabytes)
        size = os.path.getsize(log_path) / 1e6
        started = time.time()
        tallyspan.tallyspan(log_path, output_path)
        elapsed = time.time() - started
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
        print "log: %.1f MB, %d iteration lines" % (size, iterations)
        print "tallyspan: %.2f s, %.1f MB/s, %.0f iteration lines/s" % (
            elapsed, size / elapsed, iterations / elapsed)
        print "peak resident memory: %.0f MB" % peak
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
