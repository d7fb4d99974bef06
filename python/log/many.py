"""Converting many logs at once (Python 3): each log with log.tallyspan's own
conversion, as a task of a concurrent.futures executor (a process pool by
default, or a dask.distributed Client), and a summary of what converted and
what failed. A failing log never hides and never stops the others.

The command tallyspan-many runs main().
"""

import argparse
import concurrent.futures
import os
import signal
import sys
from typing import NamedTuple

import log.tallyspan

SUFFIX = ".elapsed"


class Converted(NamedTuple):
    """A log that converted: its output holds values lines."""
    input: str
    output: str
    values: int


class Failed(NamedTuple):
    """A log whose conversion raised: the exception's type name (with its
    module unless it is a built-in) and its message."""
    input: str
    output: str
    error: str
    message: str

    def __str__(self):
        if self.message:
            return "%s: %s: %s" % (self.input, self.error, self.message)
        return "%s: %s" % (self.input, self.error)


class Summary(NamedTuple):
    """What one run of convert_many did, each list in the order of the
    inputs: the logs that converted, those that failed, and, after an
    interrupt, those that never ran."""
    converted: list
    failed: list
    not_run: list
    interrupted: bool = False

    @property
    def values(self):
        """The values written by the logs that converted."""
        return sum(result.values for result in self.converted)

    @property
    def succeeded(self):
        """Whether every log converted."""
        return not self.failed and not self.not_run and not self.interrupted

    def __str__(self):
        total = len(self.converted) + len(self.failed) + len(self.not_run)
        text = "%d of %d %s converted, %d failed, %d %s written" % (
            len(self.converted), total, "log" if total == 1 else "logs", len(self.failed),
            self.values, "value" if self.values == 1 else "values")
        if self.interrupted:
            text += "; interrupted, %d not converted" % len(self.not_run)
        return "\n".join([text] + ["failed: %s" % (failure,) for failure in self.failed])


class Interrupted(KeyboardInterrupt):
    """The KeyboardInterrupt that ended a convert_many, with the summary of
    what had finished by then: its summary attribute."""

    def __init__(self, summary):
        super().__init__(str(summary))
        self.summary = summary


def output_name(input_file, suffix=SUFFIX):
    """The output beside input_file: its name with the last extension
    replaced by suffix (run.log gives run.elapsed)."""
    return os.path.splitext(os.fsdecode(input_file))[0] + suffix


def convert_one(input_file, output_file):
    """Converts one log with log.tallyspan.tallyspan; returns the number of
    values that it wrote. This is the task each worker runs."""
    log.tallyspan.tallyspan(input_file, output_file)
    count = 0
    with open(output_file, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            count += block.count(b"\n")
    return count


def _ignore_interrupts():
    # A pool's workers leave Ctrl-C to the caller, which stops handing out
    # logs: a worker that died of it would break the pool and take the
    # conversions that had started with it.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def process_pool(jobs=None):
    """A process pool of jobs workers (one per core by default) that leave
    Ctrl-C to the caller: the pool convert_many makes when given none."""
    return concurrent.futures.ProcessPoolExecutor(jobs, initializer=_ignore_interrupts)


def _error_name(error):
    kind = type(error)
    if kind.__module__ == "builtins":
        return kind.__qualname__
    return "%s.%s" % (kind.__module__, kind.__qualname__)


def _file_key(path):
    """What says that two paths name the same file: its device and inode
    where it exists (hard links, symbolic links), else its real path."""
    try:
        stat = os.stat(path)
    except OSError:
        return ("path", os.path.realpath(path))
    return ("file", stat.st_dev, stat.st_ino)


def _clashes(inputs, outputs):
    """The message for each log (by index) whose output must not be
    written: one that is a log of this run (it would be overwritten,
    perhaps while another worker reads it), or one that another log's
    output is too (the two would write one file)."""
    logs = {}
    for index, name in enumerate(inputs):
        logs.setdefault(_file_key(name), index)
    writers = {}
    for index, name in enumerate(outputs):
        writers.setdefault(_file_key(name), []).append(index)
    messages = {}
    for key, indexes in writers.items():
        for index in indexes:
            if key in logs:
                messages[index] = "the output %s is the log %s" % (
                    outputs[index], inputs[logs[key]])
            elif len(indexes) > 1:
                others = [inputs[other] for other in indexes if other != index]
                messages[index] = "the output %s is also the output of %s" % (
                    outputs[index], ", ".join(others))
    return messages


def _outcome(future, input_file, output_file):
    try:
        return Converted(input_file, output_file, future.result())
    except concurrent.futures.CancelledError:
        return None
    except BaseException as error:  # a worker's KeyboardInterrupt is the log's failure too
        return Failed(input_file, output_file, _error_name(error), str(error))


def convert_many(inputs, outputs=None, executor=None, progress=None, *, suffix=SUFFIX):
    """Converts each log of inputs into the output of the same index (by
    default output_name(log, suffix)) as a task of executor: any
    concurrent.futures.Executor, or a dask.distributed Client (through its
    executor interface, each call a task of its own); without one, a
    process_pool() that is shut down at the end. The tasks get absolute
    paths, so that workers started elsewhere find the same files.

    progress, if given, is called with each log's Converted or Failed as it
    finishes, in the calling thread. Returns the Summary. A log that fails
    is reported there and the others go on; a log whose output is another
    log of the run, or another log's output, fails without being converted.

    On KeyboardInterrupt the logs that have not started are cancelled, those
    that have are waited for (until a second interrupt), and Interrupted is
    raised with the summary of what finished."""
    inputs = [os.fsdecode(name) for name in inputs]
    if outputs is None:
        outputs = [output_name(name, suffix) for name in inputs]
    else:
        outputs = [os.fsdecode(name) for name in outputs]
        if len(outputs) != len(inputs):
            raise ValueError("%d logs but %d outputs" % (len(inputs), len(outputs)))
    own_executor = executor is None
    if own_executor:
        executor = process_pool()
    elif not isinstance(executor, concurrent.futures.Executor) and hasattr(executor, "get_executor"):
        # A dask Client: each call is a task of its own (a conversion writes
        # a file, so a call with the same paths is no result to reuse).
        executor = executor.get_executor(pure=False)
    results = [None] * len(inputs)
    futures = {}

    def finished(index, result):
        results[index] = result
        if progress is not None:
            progress(result)

    shutdown_waits = True
    try:
        try:
            clashes = _clashes(inputs, outputs)
            for index, (input_file, output_file) in enumerate(zip(inputs, outputs)):
                if index in clashes:
                    finished(index, Failed(input_file, output_file, "ValueError", clashes[index]))
                    continue
                try:
                    future = executor.submit(convert_one, os.path.abspath(input_file),
                                             os.path.abspath(output_file))
                except Exception as error:  # a broken pool, say: this log's failure
                    finished(index, Failed(input_file, output_file, _error_name(error),
                                           str(error)))
                    continue
                futures[future] = index
            for future in concurrent.futures.as_completed(futures):
                index = futures[future]
                finished(index, _outcome(future, inputs[index], outputs[index]))
        except KeyboardInterrupt:
            for future in futures:
                future.cancel()
            try:
                concurrent.futures.wait(futures)
            except KeyboardInterrupt:
                shutdown_waits = False  # a second one: stop waiting
            for future, index in futures.items():
                if results[index] is None and future.done():
                    results[index] = _outcome(future, inputs[index], outputs[index])
            raise Interrupted(_summary(inputs, results, interrupted=True)) from None
        except BaseException:
            for future in futures:
                future.cancel()
            raise
    finally:
        if own_executor:
            executor.shutdown(wait=shutdown_waits, cancel_futures=True)
    return _summary(inputs, results)


def _summary(inputs, results, interrupted=False):
    return Summary(
        converted=[result for result in results if isinstance(result, Converted)],
        failed=[result for result in results if isinstance(result, Failed)],
        not_run=[name for name, result in zip(inputs, results) if result is None],
        interrupted=interrupted)


class _Lines:
    """Progress as one line on standard error for each log as it finishes."""

    def __init__(self, total, stream):
        self.total = total
        self.done = 0
        self.stream = stream

    def __call__(self, result):
        self.done += 1
        if isinstance(result, Converted):
            text = "converted %s: %d values" % (result.input, result.values)
        else:
            text = "failed %s" % (result,)
        print("[%d/%d] %s" % (self.done, self.total, text), file=self.stream, flush=True)

    def close(self):
        pass


class _Bar:
    """Progress as a bar on a terminal; each failure is printed above it as
    it happens."""

    def __init__(self, total, stream, tqdm):
        self.bar = tqdm(total=total, file=stream, unit="log", dynamic_ncols=True)

    def __call__(self, result):
        if isinstance(result, Failed):
            self.bar.write("failed %s" % (result,), file=self.bar.fp)
        self.bar.update(1)

    def close(self):
        self.bar.close()


def _progress(total, stream):
    if stream.isatty():
        try:
            from tqdm import tqdm
        except ImportError:
            pass
        else:
            return _Bar(total, stream, tqdm)
    return _Lines(total, stream)


def _jobs(text):
    jobs = int(text)
    if jobs < 1:
        raise argparse.ArgumentTypeError("must be at least 1: %s" % text)
    return jobs


def _parser():
    parser = argparse.ArgumentParser(
        prog="tallyspan-many",
        description="Convert many solver logs, each into the file beside it with the "
                    "suffix in place of its extension, in parallel. Progress goes to "
                    "standard error, the summary to standard output; the exit status "
                    "is 0 only when every log converted.")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--jobs", type=_jobs, metavar="N",
                       help="worker processes on this machine (default: one per core)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="run the conversions on the workers of the dask scheduler "
                            "at ADDRESS (tcp://host:8786)")
    parser.add_argument("--suffix", default=SUFFIX,
                        help="the outputs' suffix (default: %(default)s)")
    parser.add_argument("logs", nargs="+", metavar="LOG")
    return parser


def main(argv=None):
    """tallyspan-many [--jobs N | --scheduler ADDRESS] [--suffix S] LOG...;
    returns the exit status: 0 when every log converted, 1 when one
    failed, 130 after an interrupt, 2 for a bad command line."""
    parser = _parser()
    arguments = parser.parse_args(argv)
    client = None
    if arguments.scheduler is not None:
        try:
            import distributed
        except ImportError:
            parser.error("--scheduler needs dask.distributed (Debian: python3-distributed)")
        try:
            client = distributed.Client(arguments.scheduler)
        except OSError as error:
            print("tallyspan-many: cannot reach the scheduler %s: %s"
                  % (arguments.scheduler, error), file=sys.stderr)
            return 1
        executor = client.get_executor(pure=False)
    else:
        executor = process_pool(arguments.jobs)
    progress = _progress(len(arguments.logs), sys.stderr)
    status = 0
    try:
        summary = convert_many(arguments.logs, executor=executor, progress=progress,
                               suffix=arguments.suffix)
    except Interrupted as interrupt:
        summary = interrupt.summary
        status = 130
    finally:
        progress.close()
        if client is not None:
            client.close()
        else:
            executor.shutdown(wait=status == 0, cancel_futures=True)
    print(summary, flush=True)
    if status == 0 and not summary.succeeded:
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
