"""Many logs on many cores: a directory of logs converted in worker
processes, with the module's own function handed to the pool (it pickles by
reference, so each worker calls its own import of the module), gives what
converting them one by one gives: the same output bytes, the same results,
the same exceptions."""

from __future__ import print_function

import logging
import multiprocessing
import os
import sys
import unittest

import support
from fixtures import ACROSS_NEW_YEAR, DAMAGED, START
from support import tallyspan

try:
    import concurrent.futures as futures
except ImportError:
    futures = None
try:
    import distributed
except ImportError:
    distributed = None

EDITION = sys.version_info[0]
# The ways that each edition's multiprocessing starts a worker: 2.7 forks;
# 3.x may also spawn a fresh interpreter, which imports the module anew.
START_METHODS = {2: [None], 3: ["fork", "spawn"]}[EDITION]
WORKERS = 3


def log_text(number):
    """The log numbered number: most convert, one fails in its fourth line,
    one has no start line."""
    if number == 4:
        return DAMAGED
    if number == 7:
        return b"X0101 00:00:00.0 Iteration without a start\n"
    if number == 9:
        return ACROSS_NEW_YEAR
    return START + b"".join(b"X01%02d 00:%02d:%02d.%06d Iteration %d\n" % (
        1 + line % 28, number, line % 60, number * line, line) for line in range(200 * number))


def outcome(result):
    """What a call gave, from a function that returns its value or raises
    its exception: a pool's result, a future's."""
    try:
        return ("returns", result())
    except Exception as error:
        return ("raises", type(error).__name__, str(error))


def child_pids():
    """The processes whose parent is this one, but for multiprocessing's
    resource tracker on 3.x: one for the life of this process, which ends
    when this process closes its end of the tracker's pipe, at exit."""
    try:
        from multiprocessing import resource_tracker
        tracker = resource_tracker._resource_tracker._pid
    except ImportError:
        tracker = None
    pids = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    stat = f.read()
            except IOError:
                continue  # it ended meanwhile
            if int(stat.rsplit(")", 1)[1].split()[1]) == os.getpid() and int(name) != tracker:
                pids.append(int(name))
    return pids


def context(method):
    return multiprocessing.get_context(method) if method else multiprocessing


class ParallelTest(support.ModuleTestCase):

    def setUp(self):
        self.directory = self.make_directory()
        self.inputs = [self.write_file("run%02d.log" % n, log_text(n), self.directory)
                       for n in range(12)]
        self.serial = self.converted("serial", lambda inputs, outputs: [
            outcome(lambda: tallyspan.tallyspan(i, o)) for i, o in zip(inputs, outputs)])

    def converted(self, name, run):
        """run(inputs, outputs) converts each input into its output and
        gives the outcome of each; returns (outcome, output bytes or None)
        for each log, once run has left no process behind."""
        outputs = [os.path.join(self.directory, "%s-%02d.out" % (name, n))
                   for n in range(len(self.inputs))]
        results = run(self.inputs, outputs)
        self.assertEqual(child_pids(), [], "%s left processes running" % name)
        written = []
        for output in outputs:
            if os.path.exists(output):
                with open(output, "rb") as f:
                    written.append(f.read())
            else:
                written.append(None)
        return list(zip(results, written))

    def test_the_serial_run_converts_and_fails(self):
        self.assertEqual([result for result, _ in self.serial],
                         [("returns", None)] * 4 + [
                             ("raises", "ValueError",
                              "invalid literal for int() with base 10: %s" % {
                                  2: "'xx'", 3: "b'xx'"}[EDITION])]
                         + [("returns", None)] * 2
                         + [("raises", "AssertionError", "Start time not found")]
                         + [("returns", None)] * 4)
        self.assertEqual(self.serial[7][1], None)
        self.assertEqual(len(self.serial[11][1].splitlines()), 2200)

    @support.needs_process_semaphore
    def test_multiprocessing_pool(self):
        for method in START_METHODS:
            def run(inputs, outputs):
                pool = context(method).Pool(WORKERS)
                try:
                    results = [pool.apply_async(tallyspan.tallyspan, (i, o))
                               for i, o in zip(inputs, outputs)]
                    return [outcome(result.get) for result in results]
                finally:
                    pool.close()
                    pool.join()
            self.assertEqual(self.converted("pool-%s" % method, run), self.serial)

    @support.needs_process_semaphore
    @unittest.skipIf(futures is None, "concurrent.futures is not in 2.7's standard library")
    def test_process_pool_executor(self):
        for method in START_METHODS:
            def run(inputs, outputs):
                with futures.ProcessPoolExecutor(WORKERS, mp_context=context(method)) as executor:
                    submitted = [executor.submit(tallyspan.tallyspan, i, o)
                                 for i, o in zip(inputs, outputs)]
                    return [outcome(future.result) for future in submitted]
            self.assertEqual(self.converted("executor-%s" % method, run), self.serial)

    @support.needs_process_semaphore
    @unittest.skipIf(distributed is None, "dask.distributed is not importable: "
                     "install python3-distributed")
    def test_dask_local_cluster(self):
        def run(inputs, outputs):
            # The workers' scratch space goes into the test's directory.
            with distributed.LocalCluster(
                    n_workers=WORKERS, threads_per_worker=1, processes=True,
                    dashboard_address=None, local_directory=self.directory,
                    silence_logs=logging.ERROR) as cluster:
                with distributed.Client(cluster) as client:
                    submitted = client.map(tallyspan.tallyspan, inputs, outputs, pure=False)
                    results = [outcome(future.result) for future in submitted]
                    workers = client.run(os.getpid)
            # The conversions ran in worker processes, not in this one.
            self.assertEqual(len(set(workers.values()) - set([os.getpid()])), WORKERS)
            return results
        self.assertEqual(self.converted("dask", run), self.serial)


if __name__ == "__main__":
    support.main()
