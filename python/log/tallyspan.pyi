# Types of log.tallyspan, the extension module.
import datetime
from typing import Iterable, Optional, Union

_Line = Union[bytes, bytearray, str]
_Path = Union[str, bytes]

def extract_datetime_from_line(line: _Line, year: int) -> datetime.datetime: ...
def get_log_created_year(input_file: _Path) -> int:
    """Get year from log file system timestamp"""
def get_start_time(line_iterable: Iterable[_Line], year: int) -> Optional[datetime.datetime]:
    """Find start time from group of lines"""
def tallyspan(input_file: _Path, output_file: _Path) -> None: ...
