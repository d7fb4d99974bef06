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


class EndingExecutor(concurrent.futures.Executor):
    """An executor that converts the first log it is given and ends each
    later one as ending(future) does: cancelled, as a dask client's futures
    end when it loses its scheduler, or never, as on a cluster gone silent."""

    def __init__(self, ending):
        self.ending = ending
        self.futures = []

    def submit(self, function, *arguments):
        future = concurrent.futures.Future()
        if not self.futures:
            future.set_running_or_notify_cancel()
            future.set_result(function(*arguments))
        else:
            self.ending(future)
        self.futures.append(future)
        return future


def cancel(future):
    future.cancel()
    future.set_running_or_notify_cancel()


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
    def test_an_object_that_submits_as_an_executor_does(self):
        # Not a concurrent.futures.Executor, and no dask client: used as it is.
        class Submitting(object):
            def submit(self, function, *arguments):
                future = concurrent.futures.Future()
                future.set_running_or_notify_cancel()
                future.set_result(function(*arguments))
                return future
        self.assertLikeSerial(many.convert_many(self.inputs, executor=Submitting()))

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
        not_run = [result.input for result in summary.not_run]
        self.assertEqual(sorted(finished + not_run), self.inputs)
        for name in not_run:
            self.assertIsNone(read(many.output_name(name)), name)
        for name, result in outcomes(summary).items():
            self.assertEqual((result, read(many.output_name(name))), self.serial[name])
        self.assertIn("; interrupted, %d not run" % len(summary.not_run), str(summary))
        self.assertEqual(str(summary).splitlines()[-len(not_run):],
                         ["not run: %s: cancelled by the interrupt" % name
                          for name in not_run])

    @support.needs_process_semaphore
    def test_a_name_through_a_link_is_the_file_that_the_kernel_opens(self):
        # lnk/../run.log is the run.log beside lnk's target d/sub, not the
        # ./run.log that dropping "lnk/.." as text would give.
        for decoy in [log_text(3), log_text(7)]:  # another log; one without a start line
            top = self.make_directory()
            os.makedirs(os.path.join(top, "d", "sub"))
            os.symlink(os.path.join("d", "sub"), os.path.join(top, "lnk"))
            real = self.write_file("run.log", log_text(8), os.path.join(top, "d"))
            self.write_file("run.log", decoy, top)
            given = os.path.join(top, "lnk", "..", "run.log")
            summary = many.convert_many([given], executor=many.process_pool(1))
            self.assertEqual(outcomes(summary), {given: self.serial[self.inputs[8]][0]})
            status, out, err = self.run_command([os.path.join("lnk", "..", "run.log")], cwd=top)
            self.assertEqual(status, 0, err)
            self.assertEqual(read(many.output_name(real)), self.serial[self.inputs[8]][1])
            self.assertFalse(os.path.exists(os.path.join(top, "run.elapsed")))

    def test_cancelled_logs_are_not_run_with_the_reason(self):
        seen = []
        summary = many.convert_many(self.inputs[1:7], executor=EndingExecutor(cancel),
                                    progress=seen.append)
        self.assertEqual([type(result) for result in seen],
                         [many.Converted] + [many.NotRun] * 5)
        self.assertEqual(summary.not_run, [
            many.NotRun(name, many.output_name(name), "cancelled by the executor")
            for name in self.inputs[2:7]])
        self.assertFalse(summary.succeeded)
        self.assertEqual(str(summary).splitlines(), [
            "1 of 6 logs converted, 0 failed, %d values written; 5 not run"
            % self.serial[self.inputs[1]][0][1]] + [
            "not run: %s: cancelled by the executor" % name for name in self.inputs[2:7]])

    def test_a_silent_cluster_ends_the_run(self):
        executor = EndingExecutor(lambda future: None)
        summary = many.convert_many(self.inputs[1:4], executor=executor, silence=0.5)
        self.assertEqual([result.input for result in summary.converted], [self.inputs[1]])
        self.assertEqual(summary.not_run, [
            many.NotRun(name, many.output_name(name),
                        "not finished: the cluster was silent for 0.5 s")
            for name in self.inputs[2:4]])
        self.assertTrue(all(future.cancelled() for future in executor.futures[1:]))

    @unittest.skipIf(InterpreterPoolExecutor is None,
                     "concurrent.futures.InterpreterPoolExecutor is new in Python 3.14")
    def test_interpreter_pool_workers_that_cannot_import_the_module(self):
        # The package found only through the caller's own change of
        # sys.path, which the pool's subinterpreters do not see.
        code = ("import concurrent.futures, sys\n"
                "sys.path.insert(0, sys.argv[1])\n"
                "import log.many\n"
                "with concurrent.futures.InterpreterPoolExecutor(2) as executor:\n"
                "    summary = log.many.convert_many(sys.argv[2:], executor=executor)\n"
                "print(summary)\n")
        process = subprocess.run([sys.executable, "-c", code, BUILD_DIR] + self.inputs[1:3],
                                 env=PLAIN_ENVIRONMENT, cwd=self.directory,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 universal_newlines=True)
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stdout.splitlines(), [
            "0 of 2 logs converted, 2 failed, 0 values written"] + [
            "failed: %s: ModuleNotFoundError: No module named 'log' in a worker of the "
            "interpreter pool, which imports from the sys.path that the process started "
            "with" % name for name in self.inputs[1:3]])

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

    def test_bad_values_name_the_option_in_one_line(self):
        # (arguments, the option as written, what the message says)
        cases = [
            (["--scheduler", "host1"], "--scheduler", "'host1'"),
            (["--scheduler", "tcp://host1:port"], "--scheduler", "'tcp://host1:port'"),
            (["--scheduler", ""], "--scheduler", "''"),
            (["--scheduler=udp://host1:8786"], "--scheduler", "'udp://host1:8786'"),
            (["--scheduler", "tcp://host1:99999"], "--scheduler", "'tcp://host1:99999'"),
            (["--jobs", "abc"], "--jobs", "'abc'"),
            (["--jobs=-1"], "--jobs", "-1"),
            (["--silence", "0"], "--silence", "0"),
            (["--silence", "soon"], "--silence", "'soon'"),
        ]
        for arguments, option, value in cases:
            status, out, err = self.run_command(arguments + [self.inputs[1]])
            self.assertEqual((status, out), (2, ""), arguments)
            self.assertNotIn("Traceback", err)
            self.assertNotIn("_jobs", err)
            message = err.splitlines()[-1]
            self.assertTrue(message.startswith("tallyspan-many: error: argument %s: " % option),
                            err)
            self.assertIn(value, message)
            self.assertIsNone(read(many.output_name(self.inputs[1])))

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
        self.assertTrue(head.endswith("; interrupted, %d not run" % not_run), out)
        self.assertEqual(out.count("\nnot run: "), not_run, out)
        self.assertEqual(read(many.output_name(pipe)), self.serial[self.inputs[1]][1])
        self.assertIsNone(read(many.output_name(inputs[-1])))

    @support.needs_process_semaphore
    def test_a_second_interrupt_ends_the_run_at_once(self):
        # The first log is a pipe that gets no end before the run does: the
        # first interrupt waits for it, the second stops waiting.
        pipe = os.path.join(self.directory, "pipe.log")
        os.mkfifo(pipe)
        inputs = [pipe] + self.inputs[1:4]
        process = subprocess.Popen([COMMAND, "--jobs", "1"] + inputs, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, universal_newlines=True)
        writer = open_when_read(pipe, process)
        self.addCleanup(os.close, writer)
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.stderr.readline(),
                         "tallyspan-many: interrupted: waiting for the logs being converted; "
                         "interrupt again to stop at once\n")
        process.send_signal(signal.SIGINT)
        out, err = communicate(process)
        self.assertEqual(process.returncode, 130, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "0 of 4 logs converted, 0 failed, 0 values written; "
                         "interrupted, 4 not run")
        self.assertEqual(lines[1], "not run: %s: not finished when the run was interrupted" % pipe)
        self.assertEqual(sorted(line.split(": ")[1] for line in lines[1:]), sorted(inputs))


def communicate(process):
    """process's output once it ends; a guard against a hang, not a
    measure: one that does not end fails the test after long."""
    try:
        return process.communicate(timeout=300)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        raise AssertionError("still running after 300 s:\n%s\n%s" % (out, err))


def open_when_read(pipe, process):
    """A descriptor that writes to the named pipe, once process (or one of
    its workers) opens it to read; held open, it keeps the reader waiting."""
    def opened():
        try:
            opened.fd = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:  # no reader yet
            return False
        return True
    wait_until(opened, process, "the reader of %s" % pipe)
    return opened.fd


def make_certificates(directory):
    """A certificate authority and, signed by it, a certificate for the
    loopback address, made with openssl as dask's documentation has it;
    returns the paths of the authority's certificate, the host's
    certificate and its key."""
    ca, cert, key = [os.path.join(directory, name) for name in ["ca.pem", "host.pem", "host.key"]]
    extensions = os.path.join(directory, "host.ext")
    with open(extensions, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\n"
                "authorityKeyIdentifier=keyid\nsubjectKeyIdentifier=hash\n")
    for command in [
            ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=test CA",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-keyout", os.path.join(directory, "ca.key"), "-out", ca],
            ["req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
             "-keyout", key, "-out", os.path.join(directory, "host.csr")],
            ["x509", "-req", "-in", os.path.join(directory, "host.csr"), "-CA", ca,
             "-CAkey", os.path.join(directory, "ca.key"), "-CAcreateserial", "-days", "2",
             "-extfile", extensions, "-out", cert]]:
        subprocess.check_call(["openssl"] + command, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    return ca, cert, key


def tls_environment(ca=None, cert=None, key=None):
    """The environment of a client with what of a TLS set-up is given, in
    dask's configuration; it gives up connecting after 3 s, not 30."""
    environment = dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="3s")
    for name, value in [("CA_FILE", ca), ("CLIENT__CERT", cert), ("CLIENT__KEY", key)]:
        if value is not None:
            environment["DASK_DISTRIBUTED__COMM__TLS__" + name] = value
    return environment


def signal_group(process, number):
    """Sends the signal to the process's session, which may have ended."""
    try:
        os.killpg(process.pid, number)
    except ProcessLookupError:
        pass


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
    def start_cluster(cls, name, dask, workers, options=(), scheduler_dask=None):
        """A scheduler and workers started by the command dask (as a list),
        each worker by a dask worker of its own, each with options too;
        the scheduler by scheduler_dask if given (a newer dask's scheduler
        imports what its tasks name); returns the scheduler's file."""
        scheduler_file = os.path.join(cls.work, name + "-scheduler.json")

        def start(command, log):
            # A session of its own, so that the worker a nanny starts ends
            # with it.
            with open(os.path.join(cls.work, log), "w") as output:
                process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT,
                                           cwd=cls.work, env=PLAIN_ENVIRONMENT,
                                           start_new_session=True)
            cls.processes.append(process)
            return process
        scheduler = start((scheduler_dask or dask) + [
            "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
            "--scheduler-file", scheduler_file] + list(options), name + "-scheduler.log")
        wait_until(lambda: os.path.exists(scheduler_file), scheduler, "dask scheduler")
        for n in range(workers):
            start(dask + ["worker", "--scheduler-file", scheduler_file, "--nthreads", "1",
                          "--host", "127.0.0.1", "--no-dashboard",
                          "--local-directory", cls.work] + [
                option for option in options if option != "--protocol=tls"],
                  "%s-worker%d.log" % (name, n))
        return scheduler_file

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "client", None) is not None:
            cls.client.close()
        # A dask worker told to end while it is still starting may never
        # end (seen with Debian's dask 2024.12): it is killed after a while.
        for process in cls.processes:
            signal_group(process, signal.SIGTERM)
        for process in cls.processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                signal_group(process, signal.SIGKILL)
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
        # A dask worker of this interpreter, without the environment that
        # holds the package. Before dask 2024 the worker reports each task
        # failed; a newer worker cannot unpack the task and goes silent, and
        # the logs are given up as not run once the silence limit is over.
        scheduler_file = self.start_cluster("plain", [sys.executable, "-m", "dask"], 1,
                                            scheduler_dask=[self.python, "-m", "dask"])
        address = self.scheduler_address(scheduler_file)
        status, out, err = self.run_command(["--scheduler", address, "--silence", "5"]
                                            + self.inputs[:3])
        self.assertEqual(status, 1, err)
        if int(distributed.__version__.split(".")[0]) < 2024:
            expected = ["0 of 3 logs converted, 3 failed, 0 values written"] + [
                "failed: %s: ModuleNotFoundError: No module named 'log'" % name
                for name in self.inputs[:3]]
        else:
            expected = ["0 of 3 logs converted, 0 failed, 0 values written; 3 not run"] + [
                "not run: %s: not finished: the cluster was silent for 5 s" % name
                for name in self.inputs[:3]]
        self.assertEqual(out.splitlines(), expected)

    def test_a_lost_scheduler_ends_the_run(self):
        # Both workers hold a pipe that gets no end before the scheduler is
        # killed: the run ends when the cluster has been silent for 2 s,
        # with or without an interrupt, every log accounted for.
        for interrupt in [False, True]:
            scheduler_file = self.start_cluster("lost%d" % interrupt, [self.python, "-m", "dask"],
                                                2)
            scheduler = self.processes[-3]
            with distributed.Client(scheduler_file=scheduler_file) as client:
                client.wait_for_workers(2, timeout=300)  # a guard against a hang
            pipes = [os.path.join(self.make_directory(), "pipe%d.log" % n) for n in range(2)]
            for pipe in pipes:
                os.mkfifo(pipe)
            inputs = pipes + self.inputs
            process = subprocess.Popen(
                [COMMAND, "--scheduler", self.scheduler_address(scheduler_file), "--silence", "2"]
                + inputs, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                universal_newlines=True)
            writers = [open_when_read(pipe, process) for pipe in pipes]
            scheduler.kill()
            if interrupt:
                process.send_signal(signal.SIGINT)
            out, err = communicate(process)
            for writer in writers:
                os.close(writer)
            self.assertEqual(process.returncode, 130 if interrupt else 1, err)
            lines = out.splitlines()
            converted = int(lines[0].split(" of ")[0])
            ended = [line.split(": ")[1] for line in lines[1:]]
            self.assertEqual(converted + len(ended), len(inputs), out)
            self.assertEqual(len(set(ended)), len(ended), out)
            self.assertLessEqual(set(ended), set(inputs), out)
            for pipe in pipes:
                self.assertIn("not run: %s: " % pipe, out)

    def test_a_cluster_over_tls_lets_in_only_clients_with_a_certificate(self):
        ca, cert, key = make_certificates(self.make_directory())
        tls = ["--tls-ca-file", ca, "--tls-cert", cert, "--tls-key", key]
        scheduler_file = self.start_cluster("tls", [self.python, "-m", "dask"], 2,
                                            ["--protocol=tls"] + tls)
        address = self.scheduler_address(scheduler_file)
        self.assertTrue(address.startswith("tls://127.0.0.1:"), address)
        plain = "tcp://" + address[len("tls://"):]
        # A certificate of another authority's making: the scheduler refuses it.
        other_ca, other_cert, other_key = make_certificates(self.make_directory())
        # (the address, the client's TLS set-up): only the last gets in.
        for name, environment, lets_in in [(address, tls_environment(ca, other_cert, other_key),
                                            False),
                                           (address, tls_environment(ca), False),
                                           (address, tls_environment(), False),
                                           (plain, tls_environment(ca, cert, key), False),
                                           (address, tls_environment(ca, cert, key), True)]:
            status, out, err = self.run_command(["--scheduler", name] + self.inputs,
                                                env=environment)
            if lets_in:
                self.assertEqual((status, out), (1, self.expected_summary(self.inputs)), err)
                self.assertNotIn("warning", err)
                continue
            self.assertEqual((status, out), (1, ""), (name, err))
            self.assertTrue(err.startswith("tallyspan-many: cannot connect to the scheduler "
                                           "%s: " % name), err)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertEqual([read(many.output_name(log)) for log in self.inputs],
                             [None] * LOGS)
        for name in self.inputs:
            self.assertEqual(read(many.output_name(name)), self.serial[name][1], name)


@unittest.skipIf(distributed is None, "dask.distributed is not importable: "
                 "install python3-distributed")
class AddressTest(ManyTestCase):

    def test_a_plain_address_beyond_this_machine_warns_once(self):
        # Nothing listens at any of these: the run ends as it cannot
        # connect, after the warning if there is one.
        port = support.free_port()
        warning = ("tallyspan-many: warning: %s is plain TCP: anyone who reaches it can run "
                   "code on its workers (use tls://)")
        for address, warns in [("tcp://192.0.2.1:8786", True), ("192.0.2.1:8786", True),
                               ("tcp://host1.invalid:8786", True),
                               ("tcp://127.0.0.1:%d" % port, False),
                               ("tcp://localhost:%d" % port, False),
                               ("tcp://[::1]:%d" % port, False),
                               ("tls://192.0.2.1:8786", False)]:
            status, out, err = self.run_command(["--scheduler", address, self.inputs[1]],
                                                env=tls_environment())
            self.assertEqual((status, out), (1, ""), err)
            lines = err.splitlines()
            self.assertEqual(lines[:-1], [warning % address] if warns else [], err)
            self.assertTrue(lines[-1].startswith("tallyspan-many: cannot connect"), err)


if __name__ == "__main__":
    support.main()
