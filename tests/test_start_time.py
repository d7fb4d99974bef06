"""get_log_created_year and get_start_time."""

import datetime
import os
import time

import support
from fixtures import ACROSS_NEW_YEAR
from support import tallyspan

YEAR_ENTRY = "log.tallyspan.get_log_created_year"
START_ENTRY = "log.tallyspan.get_start_time"
D = datetime.datetime


class FakeOs(object):
    """Stands in for the module's os, with a chosen ctime."""

    def __init__(self, ctime):
        self.path = self
        self.ctime = ctime
        self.asked = []

    def getctime(self, path):
        self.asked.append(path)
        return self.ctime


class CreatedYearTest(support.ModuleTestCase):

    def test_year_of_a_real_file(self):
        path = self.write_file("run.log", b"")
        expected = D.fromtimestamp(os.path.getctime(path)).year
        self.assertEqual(tallyspan.get_log_created_year(path), expected)

    def test_local_time_decides_at_the_turn_of_a_year(self):
        saved_zone = os.environ.get("TZ")

        def restore_zone():
            if saved_zone is None:
                os.environ.pop("TZ", None)
            else:
                os.environ["TZ"] = saved_zone
            time.tzset()
        self.addCleanup(restore_zone)

        new_year_utc = 1609459200  # 2021-01-01 00:00:00 UTC
        fake = FakeOs(new_year_utc)
        self.patch_namespace(os=fake)
        for zone, year in [("EST+5", 2020), ("JST-9", 2021), ("UTC0", 2021)]:
            os.environ["TZ"] = zone
            time.tzset()
            self.assertEqual((zone, tallyspan.get_log_created_year(input_file="x.log")),
                             (zone, year))
        self.assertEqual(fake.asked, ["x.log"] * 3)

    def test_missing_file(self):
        path = os.path.join(self.make_directory(), "missing.log")
        error = self.assertFails(OSError, [(YEAR_ENTRY, 26)],
                                 tallyspan.get_log_created_year, path)
        self.assertEqual(error.filename, path)

    def test_failures_of_the_second_statement(self):
        self.patch_namespace(os=FakeOs("not a number"))
        self.assertFails(TypeError, [(YEAR_ENTRY, 27)], tallyspan.get_log_created_year, "x")


def marker_probe(base, found):
    """A class of lines on base (a string type, or object: then a
    support.Held of a str) whose find notes the marker that it is given."""
    holder, plain = support.probe_base(base)

    class Stripped(holder):
        def find(self, marker):
            found.append((type(marker), marker))
            return plain(self).find(marker)
    return Stripped


def counting(items, taken):
    for item in items:
        taken.append(item)
        yield item


class StartTimeTest(support.ModuleTestCase):

    def test_results(self):
        cases = [
            ([], None),
            ([b"X0101 00:00:00.0 set up\n", b"X0102 00:00:00.0 still setting up\n"], None),
            ([b"X0301 01:02:03.4 Solver scaffolding done"], D(2021, 3, 1, 1, 2, 3, 4)),
            ([b"Solver scaffolding done X0301 01:02:03.4"], ValueError),
            ([b"X0301 01:02:03.4 solver Scaffolding done", b"X0301 01:02:03.4 Solver scaffolding\n",
              b"done\n"], None),
            ([b"  \tX0301 01:02:03.4 xxSolver scaffolding donexx\r\n"], D(2021, 3, 1, 1, 2, 3, 4)),
            ([b"X0101 00:00:00.0 Iteration 1\n", b"X0301 01:02:03.4 Solver scaffolding done\n",
              b"X0401 01:02:03.4 Solver scaffolding done\n"], D(2021, 3, 1, 1, 2, 3, 4)),
            ((b"X0301 01:02:03.4 Solver scaffolding done",), D(2021, 3, 1, 1, 2, 3, 4)),
        ]
        # Each case with lines of every type: the markers and separators are
        # used in the line's own type, and the result is the same.
        for line_type in support.LINE_TYPES:
            for byte_lines, expected in cases:
                lines = type(byte_lines)(support.as_line_type(line_type, line)
                                         for line in byte_lines)
                if expected is ValueError:
                    self.assertFails(ValueError, [(START_ENTRY, 39),
                                                  ("log.tallyspan.extract_datetime_from_line", 9)],
                                     tallyspan.get_start_time, lines, 2021)
                else:
                    self.assertEqual((lines, tallyspan.get_start_time(lines, 2021)),
                                     (lines, expected))

    def test_lines_of_a_file_read_as_text_or_as_bytes(self):
        path = self.write_file("run.log", ACROSS_NEW_YEAR.replace(
            b"Solver scaffolding done\n", b"Solver scaffolding done\r\n"))
        results = []
        for mode in ("r", "rb"):
            with open(path, mode) as f:
                results.append(tallyspan.get_start_time(f.readlines(), 2020))
        self.assertEqual(results, [D(2020, 12, 31, 23, 59, 50)] * 2)

    def test_marker_is_of_the_stripped_line_s_type(self):
        # (type of the line, type of its strip() result, type of the marker
        # that find is given): on Python 3 bytes for bytes and bytearray,
        # text otherwise; byte strings always in 2.7, whose str is bytes.
        cases = [
            (object, bytes, bytes),
            (object, bytearray, bytes),
            (object, support.TEXT, support.CONSTANT_TYPE_FOR_TEXT),
            (object, object, str),
            (bytes, object, str),
            (support.TEXT, bytes, bytes),
        ]
        self.patch_namespace(extract_datetime_from_line=lambda line, year: line)
        for line_base, stripped_base, marker_type in cases:
            found = []
            stripped = marker_probe(stripped_base, found)(
                support.as_line_type(str if stripped_base is object else stripped_base,
                                     b"X0301 01:02:03.4 Solver scaffolding done"))
            line = type("Line", (line_base,), {"strip": lambda self: stripped})()
            self.assertIs(tallyspan.get_start_time([line], 2021), stripped)
            self.assertEqual((line_base, stripped_base, found), (line_base, stripped_base, [
                (marker_type, support.as_line_type(marker_type, b"Solver scaffolding done"))]))

    def test_search_stops_at_the_first_marker_line(self):
        taken = []
        lines = ["X0301 01:02:03.4 x\n", "X0301 01:02:03.4 Solver scaffolding done\n",
                 "bad header Solver scaffolding done\n", "more\n"]
        self.assertEqual(tallyspan.get_start_time(counting(lines, taken), 2021),
                         D(2021, 3, 1, 1, 2, 3, 4))
        self.assertEqual(taken, lines[:2])

    def test_unreadable_first_marker_line(self):
        lines = ["bad Solver scaffolding done\n", "X0301 01:02:03.4 Solver scaffolding done\n"]
        self.assertFails(ValueError, [(START_ENTRY, 39),
                                      ("log.tallyspan.extract_datetime_from_line", 9)],
                         tallyspan.get_start_time, lines, 2021)

    def test_year_reaches_the_parser_unchanged(self):
        year = object()
        self.patch_namespace(extract_datetime_from_line=lambda line, y: (line, y))
        self.assertEqual(tallyspan.get_start_time([" a Solver scaffolding done \r\n"], year),
                         ("a Solver scaffolding done", year))

    def test_failures(self):
        def broken_iterator():
            yield "X0301 01:02:03.4 x\n"
            raise KeyError("probe")

        class NoFind(object):
            def strip(self):
                return 5

        class BadFind(object):
            def strip(self):
                return self

            def find(self, marker):
                return NotComparable()

        class NotComparable(object):
            def __ne__(self, other):
                raise KeyError("compare")

        cases = [
            (None, TypeError, 36),
            (12, TypeError, 36),
            (broken_iterator(), KeyError, 36),
            ([12], AttributeError, 37),
            ([NoFind()], AttributeError, 38),
            ([BadFind()], KeyError, 38),
        ]
        for lines, error, line in cases:
            self.assertFails(error, [(START_ENTRY, line)], tallyspan.get_start_time, lines, 2021)


if __name__ == "__main__":
    support.main()
