# Types of log.many.
import concurrent.futures
import os
from typing import Any, Callable, Iterable, List, NamedTuple, Optional, Sequence, Union

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

SUFFIX: str
SILENCE: float

class Converted(NamedTuple):
    input: str
    output: str
    values: int

class Failed(NamedTuple):
    input: str
    output: str
    error: str
    message: str

class NotRun(NamedTuple):
    input: str
    output: str
    reason: str

class Summary(NamedTuple):
    converted: List[Converted]
    failed: List[Failed]
    not_run: List[NotRun]
    interrupted: bool = ...
    @property
    def values(self) -> int: ...
    @property
    def succeeded(self) -> bool: ...

class Interrupted(KeyboardInterrupt):
    summary: Summary
    def __init__(self, summary: Summary) -> None: ...

def output_name(input_file: _Path, suffix: str = ...) -> str: ...
def opened_path(path: _Path) -> str: ...
def convert_one(input_file: _Path, output_file: _Path) -> int: ...
def process_pool(jobs: Optional[int] = ...) -> concurrent.futures.ProcessPoolExecutor: ...
def convert_many(
    inputs: Iterable[_Path],
    outputs: Optional[Iterable[_Path]] = ...,
    # An Executor, or a dask.distributed Client (anything with get_executor).
    executor: Optional[Union[concurrent.futures.Executor, Any]] = ...,
    progress: Optional[Callable[[Union[Converted, Failed, NotRun]], object]] = ...,
    *,
    suffix: str = ...,
    silence: Optional[float] = ...,
) -> Summary: ...
def main(argv: Optional[Sequence[str]] = ...) -> int: ...
