"""Converting many logs at once (Python 3): each log with log.tallyspan's own
conversion, as a task of a concurrent.futures executor (a process pool by
default, or a dask.distributed Client), and a summary of what converted and
what failed. A failing log never hides and never stops the others.

The command tallyspan-many runs main().
"""

import argparse
import concurrent.futures
import ipaddress
import os
import re
import signal
import sys
import threading
import time
from types import FrameType
from typing import (IO, Any, Callable, Dict, Iterable, List, NamedTuple, NoReturn, Optional,
                    Protocol, Sequence, Set, Tuple, Union, cast)

import log.tallyspan

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Future = concurrent.futures.Future[int]

SUFFIX = ".elapsed"


# How long, in seconds, a cluster may stay silent (no log finishing, and no
# sign that it is still there) before the logs not finished are given up.
SILENCE = 60.0


class _ExecutorSource(Protocol):
    """What convert_many takes besides an executor: a dask.distributed
    Client, which makes one."""

    def get_executor(self, *, pure: bool) -> concurrent.futures.Executor: ...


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

    def __str__(self) -> str:
        if self.message:
            return "%s: %s: %s" % (self.input, self.error, self.message)
        return "%s: %s" % (self.input, self.error)


class NotRun(NamedTuple):
    """A log whose conversion never ended here: cancelled, interrupted, or
    given up when the cluster went silent; reason says which."""
    input: str
    output: str
    reason: str

    def __str__(self) -> str:
        return "%s: %s" % (self.input, self.reason)


# How a log ends.
Outcome = Union[Converted, Failed, NotRun]


class Summary(NamedTuple):
    """What one run of convert_many did, each list in the order of the
    inputs: the logs that converted, those that failed, and those that
    never ran to the end."""
    converted: List[Converted]
    failed: List[Failed]
    not_run: List[NotRun]
    interrupted: bool = False

    @property
    def values(self) -> int:
        """The values written by the logs that converted."""
        return sum(result.values for result in self.converted)

    @property
    def succeeded(self) -> bool:
        """Whether every log converted."""
        return not self.failed and not self.not_run and not self.interrupted

    def __str__(self) -> str:
        total = len(self.converted) + len(self.failed) + len(self.not_run)
        text = "%d of %d %s converted, %d failed, %d %s written" % (
            len(self.converted), total, "log" if total == 1 else "logs", len(self.failed),
            self.values, "value" if self.values == 1 else "values")
        if self.interrupted:
            text += "; interrupted, %d not run" % len(self.not_run)
        elif self.not_run:
            text += "; %d not run" % len(self.not_run)
        return "\n".join([text] + ["failed: %s" % (failure,) for failure in self.failed]
                         + ["not run: %s" % (result,) for result in self.not_run])


class Interrupted(KeyboardInterrupt):
    """The KeyboardInterrupt that ended a convert_many, with the summary of
    what had finished by then: its summary attribute."""

    summary: Summary

    def __init__(self, summary: Summary) -> None:
        super().__init__(str(summary))
        self.summary = summary


def output_name(input_file: _Path, suffix: str = SUFFIX) -> str:
    """The output beside input_file: its name with the last extension
    replaced by suffix (run.log gives run.elapsed)."""
    return os.path.splitext(os.fsdecode(input_file))[0] + suffix


def opened_path(path: _Path) -> str:
    """An absolute path to the file that the kernel opens for path: its
    directory resolved as the kernel resolves it (lnk/../run.log is the
    run.log beside what lnk points to, not ./run.log), its last part as
    given, so that a link there is still followed when it is opened."""
    name = os.fsdecode(path)
    head, tail = os.path.split(name)
    if tail in ("", ".", ".."):
        return os.path.realpath(name)
    return os.path.join(os.path.realpath(head or os.curdir), tail)


def convert_one(input_file: _Path, output_file: _Path) -> int:
    """Converts one log with log.tallyspan.tallyspan; returns the number of
    values that it wrote. This is the task each worker runs."""
    log.tallyspan.tallyspan(input_file, output_file)
    count = 0
    with open(output_file, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            count += block.count(b"\n")
    return count


def _ignore_interrupts() -> None:
    # A pool's workers leave Ctrl-C to the caller, which stops handing out
    # logs: a worker that died of it would break the pool and take the
    # conversions that had started with it.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def process_pool(jobs: Optional[int] = None) -> concurrent.futures.ProcessPoolExecutor:
    """A process pool of jobs workers (one per core by default) that leave
    Ctrl-C to the caller: the pool convert_many makes when given none."""
    return concurrent.futures.ProcessPoolExecutor(jobs, initializer=_ignore_interrupts)


def _error_name(error: BaseException) -> str:
    kind = type(error)
    if kind.__module__ == "builtins":
        return kind.__qualname__
    return "%s.%s" % (kind.__module__, kind.__qualname__)


def _file_key(path: str) -> Tuple[object, ...]:
    """What says that two paths name the same file: its device and inode
    where it exists (hard links, symbolic links), else its real path."""
    try:
        stat = os.stat(path)
    except OSError:
        return ("path", os.path.realpath(path))
    return ("file", stat.st_dev, stat.st_ino)


def _clashes(inputs: Sequence[str], outputs: Sequence[str]) -> Dict[int, str]:
    """The message for each log (by index) whose output must not be
    written: one that is a log of this run (it would be overwritten,
    perhaps while another worker reads it), or one that another log's
    output is too (the two would write one file)."""
    logs: Dict[Tuple[object, ...], int] = {}
    for index, name in enumerate(inputs):
        logs.setdefault(_file_key(name), index)
    writers: Dict[Tuple[object, ...], List[int]] = {}
    for index, name in enumerate(outputs):
        writers.setdefault(_file_key(name), []).append(index)
    messages: Dict[int, str] = {}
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


def _outcome(future: _Future, input_file: str, output_file: str,
             cancelled: str = "cancelled by the executor") -> Outcome:
    try:
        return Converted(input_file, output_file, future.result())
    except concurrent.futures.CancelledError:
        return NotRun(input_file, output_file, cancelled)
    except BaseException as error:  # a worker's KeyboardInterrupt is the log's failure too
        return _failure(input_file, output_file, error)


def _failure(input_file: str, output_file: str, error: BaseException) -> Failed:
    name, message = _error_name(error), str(error)
    if name.endswith("NotShareableError") and error.__cause__ is not None:
        # An interpreter pool says only "args not shareable" when its worker
        # cannot unpickle the call, as when it cannot import the function's
        # module; the cause, the worker's own exception as text, says why.
        name, _, message = str(error.__cause__).partition("\n")[0].partition(": ")
        if name == "ModuleNotFoundError":
            message += (" in a worker of the interpreter pool, which imports from the "
                        "sys.path that the process started with")
    return Failed(input_file, output_file, name, message)


def _dask_client(executor: concurrent.futures.Executor) -> Any:
    """The dask client behind executor (a client's executor), or None."""
    client = getattr(executor, "_client", None)
    return client if hasattr(client, "scheduler_info") else None


def _cluster_seen(executor: concurrent.futures.Executor) -> bool:
    """Whether executor shows now that its workers are still there: a dask
    client connected to its scheduler, which has workers. The pools of
    concurrent.futures report a lost worker themselves (a broken pool), so
    they are always seen; another executor, never (only a log finishing
    shows that it is there)."""
    client = _dask_client(executor)
    if client is not None:
        try:
            return client.status == "running" and bool(client.scheduler_info().get("workers"))
        except Exception:  # a client closing under us
            return False
    return isinstance(executor, (concurrent.futures.ProcessPoolExecutor,
                                 concurrent.futures.ThreadPoolExecutor))


def _cancel(executor: concurrent.futures.Executor, futures: Iterable[_Future]) -> None:
    """Cancels what of futures has not finished. A dask client's are
    cancelled in one call to its scheduler, and not at all while it has
    lost it: cancelling each of its futures is a call that waits for the
    scheduler."""
    client = _dask_client(executor)
    if client is not None:
        if client.status != "running":
            return
        try:
            client.cancel(list(getattr(executor, "_futures", ())))
        except Exception:  # the scheduler lost during the call: nothing to cancel on
            return
    for future in futures:
        future.cancel()


def _until_silent(futures: Dict[_Future, int], executor: concurrent.futures.Executor,
                  silence: Optional[float], report: Callable[[_Future], object]) -> Set[_Future]:
    """Calls report(future) for each of futures as it finishes, until all
    have, or until the cluster has been silent for silence seconds (None:
    no limit); returns those that never finished."""
    pending = set(futures)
    heard = time.monotonic()
    while pending:
        step = None if silence is None else min(1.0, silence)
        done, pending = concurrent.futures.wait(
            pending, timeout=step, return_when=concurrent.futures.FIRST_COMPLETED)
        now = time.monotonic()
        # A cancelled log is no sign of life: a dask client cancels them
        # all when it gives up its lost scheduler.
        if any(not future.cancelled() for future in done) or _cluster_seen(executor):
            heard = now
        elif silence is not None and now - heard >= silence:
            break
        for future in sorted(done, key=futures.__getitem__):
            report(future)
    return pending


def convert_many(inputs: Iterable[_Path], outputs: Optional[Iterable[_Path]] = None,
                 executor: Union[concurrent.futures.Executor, _ExecutorSource, None] = None,
                 progress: Optional[Callable[[Outcome], object]] = None, *,
                 suffix: str = SUFFIX, silence: Optional[float] = SILENCE) -> Summary:
    """Converts each log of inputs into the output of the same index (by
    default output_name(log, suffix)) as a task of executor: any
    concurrent.futures.Executor, or a dask.distributed Client (through its
    executor interface, each call a task of its own); without one, a
    process_pool() that is shut down at the end. The tasks get absolute
    paths to the files that the kernel opens for the names given
    (opened_path), so that workers started elsewhere find the same files.

    Each log ends as a Converted, a Failed (its exception), or a NotRun (the
    reason). progress, if given, is called with each as it ends, in the
    calling thread. Returns the Summary. A log that fails is reported there
    and the others go on; a log whose output is another log of the run, or
    another log's output, fails without being converted.

    When no log finishes for silence seconds (None: no limit) and the
    executor shows no sign of its workers (a dask client that lost its
    scheduler, or whose scheduler has no workers), the logs not finished
    are given up as not run.

    On KeyboardInterrupt the logs that have not started are cancelled, those
    that have are waited for (as long as the cluster is not silent, and
    until a second interrupt), and Interrupted is raised with the summary."""
    logs = [os.fsdecode(name) for name in inputs]
    if outputs is None:
        targets = [output_name(name, suffix) for name in logs]
    else:
        targets = [os.fsdecode(name) for name in outputs]
        if len(targets) != len(logs):
            raise ValueError("%d logs but %d outputs" % (len(logs), len(targets)))
    pool: concurrent.futures.Executor
    if executor is None:
        pool = process_pool()
    elif not isinstance(executor, concurrent.futures.Executor) and hasattr(executor,
                                                                            "get_executor"):
        # A dask Client: each call is a task of its own (a conversion writes
        # a file, so a call with the same paths is no result to reuse).
        pool = executor.get_executor(pure=False)
    else:
        # An executor, or anything that submits as one does.
        pool = cast(concurrent.futures.Executor, executor)
    results: List[Optional[Outcome]] = [None] * len(logs)
    futures: Dict[_Future, int] = {}

    def finished(index: int, result: Outcome) -> None:
        results[index] = result
        if progress is not None:
            progress(result)

    def report(future: _Future) -> None:
        index = futures[future]
        finished(index, _outcome(future, logs[index], targets[index]))

    def give_up(index: int, reason: str) -> None:
        if results[index] is None:
            results[index] = NotRun(logs[index], targets[index], reason)

    # Only a limit on silence leaves a log unfinished that nothing interrupted.
    silenced = "" if silence is None else "not finished: the cluster was silent for %g s" % silence
    shutdown_waits = True
    try:
        try:
            opened_inputs = [opened_path(name) for name in logs]
            opened_outputs = [opened_path(name) for name in targets]
            clashes = _clashes(logs, targets)
            for index, (input_file, output_file) in enumerate(zip(logs, targets)):
                if index in clashes:
                    finished(index, Failed(input_file, output_file, "ValueError", clashes[index]))
                    continue
                try:
                    future = pool.submit(convert_one, opened_inputs[index],
                                         opened_outputs[index])
                except Exception as error:  # a broken pool, say: this log's failure
                    finished(index, _failure(input_file, output_file, error))
                    continue
                futures[future] = index
            silent = _until_silent(futures, pool, silence, report)
            _cancel(pool, silent)
            for future in sorted(silent, key=futures.__getitem__):
                index = futures[future]
                finished(index, NotRun(logs[index], targets[index], silenced))
        except KeyboardInterrupt:
            reason = "not finished when the run was interrupted"
            try:
                _cancel(pool, futures)
                silent = _until_silent(futures, pool, silence, lambda future: None)
                if silent:
                    _cancel(pool, silent)
                    reason = silenced
            except KeyboardInterrupt:
                shutdown_waits = False  # a second one: stop waiting
            for future, index in futures.items():
                if results[index] is None and future.done():
                    results[index] = _outcome(future, logs[index], targets[index],
                                              "cancelled by the interrupt")
                give_up(index, reason)
            for index in range(len(logs)):
                give_up(index, "interrupted before it was handed out")
            raise Interrupted(_summary(results, interrupted=True)) from None
        except BaseException:
            _cancel(pool, futures)
            raise
    finally:
        if executor is None:
            pool.shutdown(wait=shutdown_waits, cancel_futures=True)
    return _summary(results)


def _summary(results: Sequence[Optional[Outcome]], interrupted: bool = False) -> Summary:
    return Summary(
        converted=[result for result in results if isinstance(result, Converted)],
        failed=[result for result in results if isinstance(result, Failed)],
        not_run=[result for result in results if isinstance(result, NotRun)],
        interrupted=interrupted)


_ENDINGS: Dict[type, str] = {Failed: "failed", NotRun: "not run"}


class _Lines:
    """Progress as one line on standard error for each log as it finishes."""

    def __init__(self, total: int, stream: IO[str]) -> None:
        self.total = total
        self.done = 0
        self.stream = stream

    def __call__(self, result: Outcome) -> None:
        self.done += 1
        if isinstance(result, Converted):
            text = "converted %s: %d values" % (result.input, result.values)
        else:
            text = "%s %s" % (_ENDINGS[type(result)], result)
        print("[%d/%d] %s" % (self.done, self.total, text), file=self.stream, flush=True)

    def close(self) -> None:
        pass


class _Bar:
    """Progress as a bar on a terminal; each failure is printed above it as
    it happens."""

    def __init__(self, total: int, stream: IO[str], tqdm: Callable[..., Any]) -> None:
        self.bar = tqdm(total=total, file=stream, unit="log", dynamic_ncols=True)

    def __call__(self, result: Outcome) -> None:
        if not isinstance(result, Converted):
            self.bar.write("%s %s" % (_ENDINGS[type(result)], result), file=self.bar.fp)
        self.bar.update(1)

    def close(self) -> None:
        self.bar.close()


def _progress(total: int, stream: IO[str]) -> Union[_Lines, _Bar]:
    if stream.isatty():
        try:
            from tqdm import tqdm
        except ImportError:
            pass
        else:
            return _Bar(total, stream, tqdm)
    return _Lines(total, stream)


def _jobs(text: str) -> int:
    try:
        jobs = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("not a whole number: %r" % text) from None
    if jobs < 1:
        raise argparse.ArgumentTypeError("must be at least 1: %s" % text)
    return jobs


def _seconds(text: str) -> float:
    try:
        seconds = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("not a number of seconds: %r" % text) from None
    if not seconds > 0 or seconds == float("inf"):
        raise argparse.ArgumentTypeError("must be a number of seconds above 0: %s" % text)
    return seconds


# A dask address: tcp:// or tls:// (tcp when left out), a host (an IPv6
# address in brackets) and a port.
_ADDRESS = re.compile(r"(?:(?P<scheme>[a-z]+)://)?(?P<host>\[[0-9a-fA-F:.]+\]|[^:/\[\]]+)"
                      r":(?P<port>[0-9]+)\Z")


def _scheduler_address(text: str) -> str:
    """A scheduler address as dask takes it, checked here so that a
    malformed one is a bad command line rather than dask's traceback."""
    match = _ADDRESS.match(text)
    if match is None:
        raise argparse.ArgumentTypeError(
            "not a scheduler address tcp://HOST:PORT or tls://HOST:PORT: %r" % text)
    if match.group("scheme") not in (None, "tcp", "tls"):
        raise argparse.ArgumentTypeError(
            "%r: the scheme is neither tcp:// nor tls://" % text)
    if not 0 < int(match.group("port")) < 65536:
        raise argparse.ArgumentTypeError("%r: the port is not 1 to 65535" % text)
    return text


def _unsecured(address: str) -> bool:
    """Whether address is a plain TCP one beyond this machine."""
    match = _ADDRESS.match(address)
    assert match is not None, "an address that _scheduler_address let through"
    if match.group("scheme") == "tls":
        return False
    host = match.group("host").strip("[]")
    if host.lower() == "localhost":
        return False
    try:
        return not ipaddress.ip_address(host).is_loopback
    except ValueError:  # a host name
        return True


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tallyspan-many", allow_abbrev=False,
        description="Convert many solver logs, each into the file beside it with the "
                    "suffix in place of its extension, in parallel. Progress goes to "
                    "standard error, the summary to standard output; the exit status "
                    "is 0 only when every log converted.")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--jobs", type=_jobs, metavar="N",
                       help="worker processes on this machine (default: one per core)")
    where.add_argument("--scheduler", type=_scheduler_address, metavar="ADDRESS",
                       help="run the conversions on the workers of the dask scheduler "
                            "at ADDRESS (tls://host:8786, or tcp://host:8786 unsecured)")
    parser.add_argument("--silence", type=_seconds, default=SILENCE, metavar="SECONDS",
                        help="give up the logs not finished when none has finished for "
                             "SECONDS while the scheduler is unreachable or has no "
                             "workers (default: %(default)g)")
    parser.add_argument("--suffix", default=SUFFIX,
                        help="the outputs' suffix (default: %(default)s)")
    parser.add_argument("logs", nargs="+", metavar="LOG")
    return parser


def _announcing_interrupts() -> None:
    """Has Ctrl-C raise KeyboardInterrupt as usual, the first one also
    saying that the run is ending, the second one the last. The handler
    itself writes nothing: a write runs the handlers of the signals that
    come meanwhile, and the second interrupt would vanish into the first."""
    first = threading.Event()

    def announce() -> None:
        first.wait()
        print("tallyspan-many: interrupted: waiting for the logs being converted; "
              "interrupt again to stop at once", file=sys.stderr, flush=True)
    threading.Thread(target=announce, daemon=True).start()

    def interrupt(signum: int, frame: Optional[FrameType]) -> NoReturn:
        if first.is_set():
            # The run ends now: a further one would only break the ending.
            signal.signal(signal.SIGINT, signal.SIG_IGN)
        first.set()
        raise KeyboardInterrupt
    signal.signal(signal.SIGINT, interrupt)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """tallyspan-many [--jobs N | --scheduler ADDRESS] [--silence SECONDS]
    [--suffix S] LOG...; returns the exit status: 0 when every log
    converted, 1 when one did not, 130 after an interrupt, 2 for a bad
    command line."""
    parser = _parser()
    arguments = parser.parse_args(argv)
    client = None
    if arguments.scheduler is not None:
        try:
            import distributed
        except ImportError:
            parser.error("--scheduler needs dask.distributed (Debian: python3-distributed)")
        if _unsecured(arguments.scheduler):
            print("tallyspan-many: warning: %s is plain TCP: anyone who reaches it can run "
                  "code on its workers (use tls://)" % arguments.scheduler,
                  file=sys.stderr, flush=True)
        try:
            client = distributed.Client(arguments.scheduler)
        except Exception as error:  # unreachable, refused, or no TLS configured
            print("tallyspan-many: cannot connect to the scheduler %s: %s: %s"
                  % (arguments.scheduler, _error_name(error), error), file=sys.stderr)
            return 1
        executor = client.get_executor(pure=False)
    else:
        executor = process_pool(arguments.jobs)
    progress = _progress(len(arguments.logs), sys.stderr)
    status = 0
    previous_handler = signal.getsignal(signal.SIGINT)
    if previous_handler is signal.default_int_handler:
        _announcing_interrupts()
    try:
        summary = convert_many(arguments.logs, executor=executor, progress=progress,
                               suffix=arguments.suffix, silence=arguments.silence)
    except Interrupted as interrupt:
        summary = interrupt.summary
        status = 130
    finally:
        signal.signal(signal.SIGINT, previous_handler)
        progress.close()
        # (the pool forgets its workers as it shuts down)
        workers = list((getattr(executor, "_processes", None) or {}).values())
        if client is None:
            executor.shutdown(wait=status == 0, cancel_futures=True)
    print(summary, flush=True)
    if status == 0 and not summary.succeeded:
        status = 1
    if summary.not_run:
        # What is left may never end: a conversion that still runs, which
        # the pool waits for at exit, or a client that lost its scheduler
        # and would try to reach it again as it closes. The run is over,
        # and the pool's workers end with it (they would wait for work from
        # a caller that is gone).
        for worker in workers:
            worker.kill()
        sys.stderr.flush()
        os._exit(status)
    if client is not None:
        client.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
