# Types of log.tallyspan, the extension module (Python 3).
import datetime
import os
from typing import Iterable, Optional, Union

# A line is bytes as the conversion reads it, or text as open(f) gives it.
_Line = Union[bytes, bytearray, str]
# Whatever the built-in open() and os.stat() take.
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def extract_datetime_from_line(line: _Line, year: int) -> datetime.datetime: ...
def get_log_created_year(input_file: _Path) -> int:
    """Get year from log file system timestamp"""
def get_start_time(line_iterable: Iterable[_Line], year: int) -> Optional[datetime.datetime]:
    """Find start time from group of lines"""
def tallyspan(input_file: _Path, output_file: _Path) -> None: ...

# The module's doctest table, stored empty once the module is initialised.
__test__: dict[str, str]
