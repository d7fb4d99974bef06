"""The output's write(2) calls, seen by strace: the build that ships hands
the values to the output in groups, and the descriptor must be written
exactly as by the build without fast paths, which writes one value a call:
the same calls, sizes and order, the same bytes, the same exception and
traceback, wherever the writes stop or a handler steps in."""

import array
import fcntl
import os
import re
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

import support

GENERIC_PATH = os.environ.get("TALLYSPAN_GENERIC_PATH")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
import solver_log  # noqa: E402

STRACE = "/usr/bin/strace"

# The conversion in a child, which says its process id first. Arguments:
# the log, the output path, a file size limit or "-", and what its SIGUSR1
# handler does: "-" (none), "write" (writes to the output) or "parser"
# (writes, and at its second call puts in the module's place a parser of
# Python code, whose times are a second later). The handler does not interrupt the write it comes in
# (SA_RESTART), as the parent sends it only while the child is blocked on a
# full pipe: it runs in the buffer's write, where the output hands it text.
# 3.11's output there loses a text written to it and counts it still, so
# that it later hands on bytes it never set (fixed in 3.13): there the
# handler writes to the output's descriptor instead.
CHILD = r"""
import datetime, gc, os, resource, signal, sys, traceback
import log.tallyspan as t
log_path, out_path, limit, handler_kind = sys.argv[1:5]
calls = []
def output():
    return [o for o in gc.get_objects()
            if type(o).__name__ == "TextIOWrapper" and getattr(o, "name", None) == out_path][0]
def handler(signum, frame):
    calls.append(signum)
    # Nearly a chunk of the output's, so that its next hand-over comes
    # within a few values.
    text = "signal %d %s\n" % (len(calls), "x" * 8000)
    if sys.version_info >= (3, 13):
        output().write(text)
    else:
        os.write(output().fileno(), text.encode())
    if handler_kind == "parser" and len(calls) == 2:
        own = t.extract_datetime_from_line
        def parser(line, year):
            return own(line, year) + datetime.timedelta(seconds=1)
        t.extract_datetime_from_line = parser
if handler_kind != "-":
    signal.signal(signal.SIGUSR1, handler)
    signal.siginterrupt(signal.SIGUSR1, False)
if limit != "-":
    resource.setrlimit(resource.RLIMIT_FSIZE, (int(limit), int(limit)))
sys.stdout.write("%d\n" % os.getpid())
sys.stdout.flush()
try:
    t.tallyspan(log_path, out_path)
except Exception:
    traceback.print_exc()
print("handler calls: %d" % len(calls))
"""

# strace -y: "write(FD<WHAT>, TEXT, SIZE) = RESULT", where WHAT is the path
# or the pipe that FD is open on.
WRITE_LINE = re.compile(r"^(?:\d+\s+)?write\(\d+<([^>]*)>, (.*), (\d+)\) += (.*)$")


def pipe_bytes_waiting(fd):
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count, True)
    return count[0]


def signal_pending(pid, number):
    """Whether the signal waits to be taken by the process (or its thread)."""
    with open("/proc/%d/status" % pid) as f:
        masks = [int(line.split()[1], 16) for line in f
                 if line.startswith(("SigPnd:", "ShdPnd:"))]
    return any(mask & (1 << (number - 1)) for mask in masks)


def blocked_on_pipe(pid):
    """Whether the process waits in a write to a full pipe."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return "pipe_write" in f.read()
    except IOError:
        return False


# On 2.7 the values go to the FILE* in stretches, which the signal handlers
# do not interrupt: they run a stretch later than between the values.
HANDLERS_BETWEEN_VALUES = support.EDITION >= 3


@unittest.skipUnless(os.path.exists(STRACE), "needs strace")
class OutputWriteCallsTest(support.GeneratedLogTestCase):

    # Enough values for many of the output's hand-overs to its buffer.
    LINES = 60000

    def traced(self, python_path, out_path, limit, handler, pipe):
        """(the output's writes as strace saw them, the bytes written, what
        the child printed) of a conversion to out_path; through `pipe` (its
        read end, when out_path is its write end) the parent reads, and
        each of the first three times that the child blocks on the full
        pipe, it sends SIGUSR1 first."""
        trace = os.path.join(self.directory, "trace")
        # The sanitizers' runtime, where the module needs it, goes to the
        # child alone, and without the leak check, which cannot stop the
        # threads of a process that strace traces.
        sanitizer = ["-E", "LD_PRELOAD=" + os.environ.get("LD_PRELOAD", ""), "-E",
                     "ASAN_OPTIONS=%s:detect_leaks=0" % os.environ.get("ASAN_OPTIONS", "")]
        command = ([STRACE, "-f", "-qq", "-y", "-e", "trace=write", "-o", trace] + sanitizer +
                   [sys.executable, "-c", CHILD, self.log, out_path, limit, handler])
        environment = dict(os.environ, PYTHONPATH=python_path, **support.WITHOUT_SANITIZER)
        # (3.x makes the pipe's ends uninheritable, 2.7 passes them on.)
        inherited = {"pass_fds": (pipe[1],)} if pipe is not None and support.EDITION >= 3 else {}
        # Unbuffered, so that reading the first line takes nothing after it.
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   bufsize=0, env=environment, cwd=self.directory, **inherited)
        pid = int(process.stdout.readline())
        written = None
        if pipe is not None:
            written = self.read_pipe(pid, process, pipe[0], 3 if handler != "-" else 0)
        out, err = process.communicate()
        self.assertEqual(process.returncode, 0, support.text(err))
        if written is None and os.path.isfile(out_path):
            with open(out_path, "rb") as f:
                written = f.read()
        target = ("pipe:[%d]" % os.fstat(pipe[0]).st_ino if pipe is not None
                  else os.path.realpath(out_path))
        with open(trace) as f:
            writes = [match.group(2, 3, 4) for match in map(WRITE_LINE.match, f)
                      if match and match.group(1) == target]
        return writes, written, support.text(out).splitlines() + [support.text(err)]

    def read_pipe(self, pid, process, pipe, signals):
        """The bytes of the pipe, each time all that it holds while the
        child is blocked on it (so that where the child's writes split does
        not depend on the timing), or what is left once the child is gone."""
        chunks = []
        while process.poll() is None:
            if not blocked_on_pipe(pid):
                time.sleep(0.002)
                continue
            if signals:
                # Once taken, the signal has ended the blocked write where
                # it stood; the pipe is read only then.
                signals -= 1
                os.kill(pid, signal.SIGUSR1)
                while signal_pending(pid, signal.SIGUSR1):
                    time.sleep(0.001)
            chunks.append(os.read(pipe, pipe_bytes_waiting(pipe)))
        while select.select([pipe], [], [], 0)[0]:
            chunk = os.read(pipe, 1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks)

    def assertSameWrites(self, out_path, limit="-", handler="-"):
        """The conversion under both builds, to out_path or, where that is
        None, to a pipe; returns the shipped build's writes, bytes and
        printed lines."""
        results = []
        for python_path in [os.environ["PYTHONPATH"], GENERIC_PATH]:
            pipe = os.pipe() if out_path is None else None
            try:
                path = out_path or "/proc/self/fd/%d" % pipe[1]
                results.append(self.traced(python_path, path, limit, handler, pipe))
            finally:
                if pipe is not None:
                    os.close(pipe[0])
                    os.close(pipe[1])
        (fast, fast_bytes, fast_printed), (generic, generic_bytes, generic_printed) = results
        self.assertEqual(fast_printed, generic_printed)
        self.assertEqual(len(fast), len(generic))
        self.assertEqual([w for w in zip(fast, generic) if w[0] != w[1]][:3], [])
        self.assertEqual(fast_bytes, generic_bytes)
        return results[0]

    def test_a_file(self):
        out = os.path.join(self.directory, "out")
        writes, written, printed = self.assertSameWrites(out)
        # (3.14's buffer takes 128 KiB, earlier ones 8 KiB.)
        self.assertGreater(len(writes), 1)
        self.assertGreater(len(written), 3 * 65536)
        self.assertEqual(printed[-2:], ["handler calls: 0", ""])

    def test_a_pipe(self):
        writes, written, _ = self.assertSameWrites(None)
        self.assertGreater(len(written), 3 * 65536)

    def test_a_file_size_limit_anywhere(self):
        # Around the ends of the output's chunks of 8192 characters, which
        # groups of values fill, and inside them; around the ends of the
        # first writes of the descriptor, and inside them.
        out = os.path.join(self.directory, "out")
        writes, written, _ = self.assertSameWrites(out)
        ends = [0]
        for _, size, result in writes[:4]:
            ends.append(ends[-1] + int(result))
        ends += [k * 8192 for k in range(1, 4)]
        limits = set([1, len(written) - 1] + [end + d for end in ends[1:] for d in (-1, 0, 1)] +
                     [(a + b) // 2 for a, b in zip(ends, ends[1:])])
        for limit in sorted(n for n in limits if 0 < n < len(written)):
            writes, written, printed = self.assertSameWrites(out, limit=str(limit))
            self.assertEqual(len(written), limit)
            self.assertIn("File too large", printed[-1])

    def test_a_full_device(self):
        writes, _, printed = self.assertSameWrites("/dev/full")
        self.assertIn("No space left on device", printed[-1])
        self.assertTrue(writes and writes[0][2].startswith("-1 ENOSPC"), writes[:1])

    @unittest.skipUnless(HANDLERS_BETWEEN_VALUES, "handlers run a stretch later")
    def test_a_handler_that_writes_to_the_output(self):
        _, written, printed = self.assertSameWrites(None, handler="write")
        self.assertIn("handler calls: 3", printed)
        # (What a handler writes while the output closes is lost.)
        self.assertGreater(written.count(b"signal "), 0)

    @unittest.skipUnless(HANDLERS_BETWEEN_VALUES, "handlers run a stretch later")
    def test_a_parser_replaced_part_way(self):
        _, written, printed = self.assertSameWrites(None, handler="parser")
        self.assertIn("handler calls: 3", printed)


@unittest.skipUnless(os.path.exists(support.GDB), "needs gdb")
@unittest.skipUnless(support.EDITION >= 3, "2.7 writes to the FILE*")
@unittest.skipIf("asan" in os.environ.get("LD_PRELOAD", ""),
                 "the sanitizers' module needs their runtime, which gdb's child lacks")
class GroupedWritesTakenTest(support.ModuleTestCase):
    """The build that ships calls the output's write once a group, and the
    build it is compared with once a value: otherwise the comparison above
    would compare one way of writing with itself."""

    STEP = "tallyspan::write_text"

    def write_calls(self, python_path, log, out):
        code = "import log.tallyspan as t; t.tallyspan(%r, %r)" % (log, out)
        return support.breakpoint_hits(self.STEP, code, python_path)[0]

    def test_values_go_to_the_output_in_groups(self):
        directory = self.make_directory()
        log = os.path.join(directory, "solver.log")
        out = os.path.join(directory, "out")
        solver_log.write(log, 20000)
        with open(log, "rb") as f:
            values = sum(1 for line in f if b"Iteration" in line)
        self.assertGreater(values, 6000)
        calls = self.write_calls(os.environ["PYTHONPATH"], log, out)
        with open(out, "rb") as f:
            size = len(f.read())
        # A group of values fills the output's chunk of 8192 characters, or
        # ends a stretch of the values computed at once.
        self.assertGreater(calls, 0)
        self.assertLess(calls, 3 * size // 8192 + values // 256 + 4)
        self.assertEqual(self.write_calls(GENERIC_PATH, log, out), 0)


if __name__ == "__main__":
    support.main()
