"""Many logs at once: log.many.convert_many and the tallyspan-many command
with real executors (process pools, a dask cluster of separate scheduler
and worker processes, subinterpreters where the interpreter has them), each
against a serial run of the module over the same logs, bad ones among the
good: the same outputs, every failure in the summary, and the exit status."""

import concurrent.futures
import fcntl
import json
import multiprocessing
import os
import pty
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import time
import unittest
import warnings

import support
from support import tallyspan
from test_parallel import log_text

import log.many as many

try:
    import distributed
except ImportError:
    distributed = None
try:
    import tqdm
except ImportError:
    tqdm = None
try:
    from concurrent.futures import InterpreterPoolExecutor
except ImportError:
    InterpreterPoolExecutor = None

BUILD_DIR = os.environ["TALLYSPAN_BUILD_DIR"]
COMMAND = os.path.join(BUILD_DIR, "tallyspan-many")
LOGS = 12
# What a child needs to find nothing of the test run's own: no PYTHONPATH,
# so that a worker finds the package only where it is told to.
PLAIN_ENVIRONMENT = dict((key, value) for key, value in os.environ.items()
                         if not key.startswith(("PYTHON", "TALLYSPAN")))


def serial_outcome(input_file, output_file):
    """What converting one log in this process gives, as a summary has it:
    ("converted", values) or ("failed", error, message)."""
    # A conversion that fails leaves its output file to be closed as it is
    # released, which warns under unittest.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ResourceWarning)
        try:
            return ("converted", many.convert_one(input_file, output_file))
        except Exception as error:
            return ("failed", type(error).__name__, str(error))


def outcomes(summary):
    """The summary's results by input: the serial_outcome of each log."""
    results = dict((result.input, ("converted", result.values)) for result in summary.converted)
    results.update((result.input, ("failed", result.error, result.message))
                   for result in summary.failed)
    return results


def read(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class ManyTestCase(support.ModuleTestCase):

    def setUp(self):
        self.directory = self.make_directory()
        self.inputs = [self.write_file("run%02d.log" % n, log_text(n), self.directory)
                       for n in range(LOGS)]
        serial = self.make_directory()
        self.serial = {}
        for n, name in enumerate(self.inputs):
            output = os.path.join(serial, "%02d.elapsed" % n)
            self.serial[name] = (serial_outcome(name, output), read(output))

    def assertLikeSerial(self, summary, inputs=None, outputs=None):
        """summary is what the serial run gives for inputs (all the logs by
        default), in their order, with the same bytes in each output."""
        inputs = self.inputs if inputs is None else inputs
        outputs = [many.output_name(name) for name in inputs] if outputs is None else outputs
        self.assertEqual([result.input for result in summary.converted + summary.failed],
                         [name for name in inputs if self.serial[name][0][0] == "converted"]
                         + [name for name in inputs if self.serial[name][0][0] == "failed"])
        self.assertEqual(outcomes(summary), dict((name, self.serial[name][0]) for name in inputs))
        self.assertEqual([read(output) for output in outputs],
                         [self.serial[name][1] for name in inputs])
        self.assertEqual(summary.not_run, [])
        self.assertEqual(summary.values,
                         sum(self.serial[name][0][1] for name in inputs
                             if self.serial[name][0][0] == "converted"))

    def run_command(self, arguments, **options):
        process = subprocess.Popen([COMMAND] + arguments, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, universal_newlines=True, **options)
        out, err = process.communicate()
        return process.returncode, out, err

    def expected_summary(self, inputs, names=None):
        """The summary that the command prints for inputs, given to it as
        names (the same paths by default)."""
        names = dict(zip(inputs, inputs if names is None else names))
        failed = [name for name in inputs if self.serial[name][0][0] == "failed"]
        values = sum(self.serial[name][0][1] for name in inputs
                     if self.serial[name][0][0] == "converted")
        return "".join(["%d of %d logs converted, %d failed, %d values written\n" % (
            len(inputs) - len(failed), len(inputs), len(failed), values)] + [
            "failed: %s: %s: %s\n" % ((names[name],) + self.serial[name][0][1:])
            for name in failed])


class ConvertManyTest(ManyTestCase):

    def test_the_logs_hold_good_and_bad_ones(self):
        kinds = [self.serial[name][0][:2] for name in self.inputs]
        self.assertIn(("failed", "ValueError"), kinds)
        self.assertIn(("failed", "AssertionError"), kinds)
        self.assertEqual(kinds.count(("converted", 0)), 1)  # the first log has no iteration line
        for name in self.inputs:
            result, output = self.serial[name]
            if result[0] == "converted":
                self.assertEqual(result[1], len(output.splitlines()))
        self.assertEqual(len([kind for kind in kinds if kind[0] == "converted"]), LOGS - 2)

    @support.needs_process_semaphore
    def test_default_process_pool_writes_beside_each_log(self):
        seen = []
        summary = many.convert_many(self.inputs, progress=seen.append)
        self.assertLikeSerial(summary)
        self.assertEqual(sorted(result.input for result in seen), self.inputs)
        self.assertFalse(summary.succeeded)

    @support.needs_process_semaphore
    def test_given_outputs_and_a_spawning_pool(self):
        # A fresh interpreter in each worker imports the module anew.
        outputs = [os.path.join(self.directory, "out%02d.txt" % n) for n in range(LOGS)]
        with concurrent.futures.ProcessPoolExecutor(
                3, mp_context=multiprocessing.get_context("spawn")) as executor:
            summary = many.convert_many(self.inputs, outputs, executor)
        self.assertLikeSerial(summary, outputs=outputs)

    @support.needs_process_semaphore
    def test_every_log_converted_succeeds(self):
        good = [name for name in self.inputs if self.serial[name][0][0] == "converted"]
        summary = many.convert_many(good, executor=many.process_pool(2))
        self.assertLikeSerial(summary, good)
        self.assertTrue(summary.succeeded)

    @support.needs_process_semaphore
    def test_an_output_that_another_log_writes_or_reads_is_not_written(self):
        # run00.txt and run00.log share an output; run01.elapsed is its own
        # output and run01.log's, and run02.log's output is a link to
        # run03.log.
        shared = self.write_file("run00.txt", log_text(5), self.directory)
        own = self.write_file("run01.elapsed", log_text(5), self.directory)
        os.symlink(self.inputs[3], many.output_name(self.inputs[2]))
        inputs = self.inputs[:4] + [shared, own]
        summary = many.convert_many(inputs, executor=many.process_pool(2))
        self.assertEqual([result.input for result in summary.converted], [self.inputs[3]])
        self.assertEqual([(result.input, result.error) for result in summary.failed],
                         [(name, "ValueError") for name in [
                             self.inputs[0], self.inputs[1], self.inputs[2], shared, own]])
        messages = dict((result.input, result.message) for result in summary.failed)
        self.assertEqual(messages[own], "the output %s is the log %s" % (own, own))
        self.assertEqual(messages[self.inputs[0]], "the output %s is also the output of %s" % (
            many.output_name(shared), shared))
        self.assertFalse(os.path.exists(many.output_name(shared)))
        self.assertEqual(read(own), log_text(5))
        self.assertEqual(read(self.inputs[3]), log_text(3))

    @support.needs_process_semaphore
    def test_an_executor_that_refuses_every_task(self):
        executor = many.process_pool(1)
        executor.shutdown()
        summary = many.convert_many(self.inputs[:3], executor=executor)
        self.assertEqual(summary.converted, [])
        self.assertEqual([(result.input, result.error) for result in summary.failed],
                         [(name, "RuntimeError") for name in self.inputs[:3]])
        self.assertEqual(str(summary).splitlines()[0],
                         "0 of 3 logs converted, 3 failed, 0 values written")

    @support.needs_process_semaphore
    def test_an_interrupt_cancels_what_has_not_started(self):
        def interrupt(result):
            raise KeyboardInterrupt
        with many.process_pool(1) as executor:
            with self.assertRaises(many.Interrupted) as caught:
                many.convert_many(self.inputs, executor=executor, progress=interrupt)
        summary = caught.exception.summary
        self.assertTrue(summary.interrupted)
        self.assertFalse(summary.succeeded)
        finished = [result.input for result in summary.converted + summary.failed]
        # One worker holds at most a log and the next one's call at once.
        self.assertTrue(summary.not_run, summary)
        self.assertEqual(sorted(finished + summary.not_run), self.inputs)
        for name in summary.not_run:
            self.assertIsNone(read(many.output_name(name)), name)
        for name, result in outcomes(summary).items():
            self.assertEqual((result, read(many.output_name(name))), self.serial[name])
        self.assertIn("; interrupted, %d not converted" % len(summary.not_run), str(summary))

    @unittest.skipIf(InterpreterPoolExecutor is None,
                     "concurrent.futures.InterpreterPoolExecutor is new in Python 3.14")
    def test_interpreter_pool(self):
        with InterpreterPoolExecutor(3) as executor:
            summary = many.convert_many(self.inputs, executor=executor)
        self.assertLikeSerial(summary)


class CommandTest(ManyTestCase):

    @support.needs_process_semaphore
    def test_summary_progress_and_status(self):
        status, out, err = self.run_command(["--jobs", "3"] + self.inputs)
        self.assertEqual((status, out), (1, self.expected_summary(self.inputs)), err)
        # Not on a terminal: one line for each log as it finishes.
        lines = err.splitlines()
        self.assertEqual([line.split("] ")[0] for line in lines],
                         ["[%d/%d" % (n, LOGS) for n in range(1, LOGS + 1)])
        for name in self.inputs:
            result = self.serial[name][0]
            if result[0] == "converted":
                line = "converted %s: %d values" % (name, result[1])
            else:
                line = "failed %s: %s: %s" % ((name,) + result[1:])
            self.assertEqual(len([text for text in lines if text.endswith("] " + line)]), 1, line)
        for name in self.inputs:
            self.assertEqual(read(many.output_name(name)), self.serial[name][1], name)

    @support.needs_process_semaphore
    @support.needs_terminal
    @unittest.skipIf(tqdm is None, "tqdm is not importable: install python3-tqdm")
    def test_a_bar_on_a_terminal(self):
        terminal, child_end = pty.openpty()
        fcntl.ioctl(child_end, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        process = subprocess.Popen([COMMAND] + self.inputs, stdout=subprocess.PIPE,
                                   stderr=child_end)
        os.close(child_end)
        shown = b""
        while True:
            try:
                data = os.read(terminal, 4096)
            except OSError:  # the child's end is closed
                break
            if not data:
                break
            shown += data
        os.close(terminal)
        out = process.communicate()[0].decode()
        self.assertEqual((process.returncode, out), (1, self.expected_summary(self.inputs)))
        shown = shown.decode("utf-8", "replace")
        self.assertIn("100%", shown)
        self.assertIn("%d/%d" % (LOGS, LOGS), shown)
        self.assertNotIn("[1/%d]" % LOGS, shown)
        # Each failure above the bar, as it happens.
        for name in self.inputs:
            result = self.serial[name][0]
            if result[0] == "failed":
                self.assertIn("failed %s: %s: %s" % ((name,) + result[1:]), shown)

    @support.needs_process_semaphore
    def test_all_converted_with_a_suffix_of_its_own(self):
        good = self.inputs[:3]
        status, out, err = self.run_command(["--suffix", ".out"] + good)
        self.assertEqual((status, out), (0, self.expected_summary(good)), err)
        for name in good:
            self.assertEqual(read(many.output_name(name, ".out")), self.serial[name][1])
            self.assertFalse(os.path.exists(many.output_name(name)))

    def test_bad_command_lines(self):
        for arguments in [[], ["--jobs", "0", "a.log"], ["--jobs", "2", "--scheduler", "x", "a"]]:
            status, out, err = self.run_command(arguments)
            self.assertEqual((status, out), (2, ""), arguments)
            self.assertIn("usage: tallyspan-many", err)

    @support.needs_process_semaphore
    def test_an_interrupt_reports_what_finished(self):
        # The second log is a pipe: its conversion waits for a writer, which
        # comes only after the interrupt, so the interrupt always finds the
        # first log converted, the second running and the later ones queued.
        pipe = os.path.join(self.directory, "pipe.log")
        os.mkfifo(pipe)
        inputs = [self.inputs[1], pipe] + self.inputs[2:]
        process = subprocess.Popen([COMMAND, "--jobs", "1"] + inputs, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, universal_newlines=True)
        first = process.stderr.readline()
        self.assertTrue(first.startswith("[1/%d] converted %s" % (LOGS, self.inputs[1])), first)
        process.send_signal(signal.SIGINT)
        with open(pipe, "wb") as f:
            f.write(log_text(1))
        out, err = process.communicate()
        self.assertEqual(process.returncode, 130, err)
        head = out.splitlines()[0]
        converted, total = head.split(" logs converted")[0].split(" of ")
        self.assertEqual(int(total), LOGS)
        self.assertGreaterEqual(int(converted), 2, out)  # the first log and the pipe
        not_run = LOGS - int(converted) - out.count("\nfailed: ")
        self.assertGreater(not_run, 0, out)
        self.assertTrue(head.endswith("; interrupted, %d not converted" % not_run), out)
        self.assertEqual(read(many.output_name(pipe)), self.serial[self.inputs[1]][1])
        self.assertIsNone(read(many.output_name(inputs[-1])))


def wait_until(ready, process, what):
    """Waits for ready() while process runs; a guard against a hang, not
    a measure: a child that never gets there fails the test after long."""
    for attempt in range(1200):
        if ready():
            return
        if process.poll() is not None:
            raise AssertionError("%s ended with status %s" % (what, process.returncode))
        time.sleep(0.1)
    raise AssertionError("%s never got ready" % what)


@support.needs_process_semaphore
@unittest.skipIf(distributed is None, "dask.distributed is not importable: "
                 "install python3-distributed")
class DaskTest(ManyTestCase):
    """A scheduler and two workers, each started as its own process by the
    dask commands on the loopback address, the workers run by the
    interpreter of a virtual environment that holds the package."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tallyspan-dask-")
        cls.processes = []
        try:
            environment = os.path.join(cls.work, "venv")
            subprocess.check_call([sys.executable, "-m", "venv", "--system-site-packages",
                                   "--without-pip", environment], env=PLAIN_ENVIRONMENT)
            cls.python = os.path.join(environment, "bin", "python")
            # The package for the environment alone: the build tree, named
            # in a path file of its packages directory.
            packages = subprocess.check_output(
                [cls.python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                env=PLAIN_ENVIRONMENT, universal_newlines=True).strip()
            with open(os.path.join(packages, "tallyspan-build.pth"), "w") as f:
                f.write(BUILD_DIR + "\n")
            cls.scheduler_file = cls.start_cluster("venv", [cls.python, "-m", "dask"], 2)
            cls.client = distributed.Client(scheduler_file=cls.scheduler_file)
            cls.client.wait_for_workers(2, timeout=300)  # a guard against a hang
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_cluster(cls, name, dask, workers):
        """A scheduler and workers started by the command dask (as a list),
        each worker by a dask worker of its own; returns the scheduler's
        file."""
        scheduler_file = os.path.join(cls.work, name + "-scheduler.json")

        def start(command, log):
            with open(os.path.join(cls.work, log), "w") as output:
                process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT,
                                           cwd=cls.work, env=PLAIN_ENVIRONMENT)
            cls.processes.append(process)
            return process
        scheduler = start(["dask", "scheduler", "--host", "127.0.0.1", "--port", "0",
                           "--no-dashboard", "--scheduler-file", scheduler_file],
                          name + "-scheduler.log")
        wait_until(lambda: os.path.exists(scheduler_file), scheduler, "dask scheduler")
        for n in range(workers):
            start(dask + ["worker", "--scheduler-file", scheduler_file, "--nthreads", "1",
                          "--host", "127.0.0.1", "--no-dashboard",
                          "--local-directory", cls.work], "%s-worker%d.log" % (name, n))
        return scheduler_file

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "client", None) is not None:
            cls.client.close()
        for process in cls.processes:
            process.terminate()
        for process in cls.processes:
            process.wait()
        shutil.rmtree(cls.work)

    def scheduler_address(self, scheduler_file):
        with open(scheduler_file) as f:
            return json.load(f)["address"]

    def test_convert_many_with_a_client(self):
        summary = many.convert_many(self.inputs, executor=self.client)
        self.assertLikeSerial(summary)
        # Two worker processes, neither this one, each the environment's.
        workers = self.client.run(lambda: (os.getpid(), sys.executable))
        self.assertEqual(len(workers), 2)
        self.assertEqual(set(python for pid, python in workers.values()), {self.python})
        self.assertNotIn(os.getpid(), [pid for pid, python in workers.values()])

    def test_command_with_a_scheduler(self):
        address = self.scheduler_address(self.scheduler_file)
        # Relative names, from elsewhere than the workers' directory.
        names = [os.path.basename(name) for name in self.inputs]
        status, out, err = self.run_command(["--scheduler", address] + names,
                                            cwd=self.directory)
        self.assertEqual((status, out), (1, self.expected_summary(self.inputs, names)), err)
        for name in self.inputs:
            self.assertEqual(read(many.output_name(name)), self.serial[name][1], name)

    def test_workers_without_the_package_fail_every_log_in_the_open(self):
        # Debian's own dask worker, whose interpreter has no such package.
        scheduler_file = self.start_cluster("plain", ["dask"], 1)
        address = self.scheduler_address(scheduler_file)
        status, out, err = self.run_command(["--scheduler", address] + self.inputs[:3])
        self.assertEqual(status, 1, err)
        self.assertEqual(out.splitlines(), ["0 of 3 logs converted, 3 failed, 0 values written"] + [
            "failed: %s: ModuleNotFoundError: No module named 'log'" % name
            for name in self.inputs[:3]])


if __name__ == "__main__":
    support.main()
