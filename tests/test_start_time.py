"""get_log_created_year and get_start_time."""

import datetime
import os
import time

import support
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


def counting(items, taken):
    for item in items:
        taken.append(item)
        yield item


class StartTimeTest(support.ModuleTestCase):

    def test_results(self):
        cases = [
            ([], None),
            (["X0101 00:00:00.0 set up\n", "X0102 00:00:00.0 still setting up\n"], None),
            (["X0301 01:02:03.4 Solver scaffolding done"], D(2021, 3, 1, 1, 2, 3, 4)),
            (["Solver scaffolding done X0301 01:02:03.4"], ValueError),
            (["X0301 01:02:03.4 solver Scaffolding done", "X0301 01:02:03.4 Solver scaffolding\n",
              "done\n"], None),
            (["  \tX0301 01:02:03.4 xxSolver scaffolding donexx\r\n"], D(2021, 3, 1, 1, 2, 3, 4)),
            (["X0101 00:00:00.0 Iteration 1\n", "X0301 01:02:03.4 Solver scaffolding done\n",
              "X0401 01:02:03.4 Solver scaffolding done\n"], D(2021, 3, 1, 1, 2, 3, 4)),
            ([u"X0301 01:02:03.4 Solver scaffolding done"], D(2021, 3, 1, 1, 2, 3, 4)),
            (("X0301 01:02:03.4 Solver scaffolding done",), D(2021, 3, 1, 1, 2, 3, 4)),
        ]
        for lines, expected in cases:
            if expected is ValueError:
                self.assertFails(ValueError, [(START_ENTRY, 39),
                                              ("log.tallyspan.extract_datetime_from_line", 9)],
                                 tallyspan.get_start_time, lines, 2021)
            else:
                self.assertEqual((lines, tallyspan.get_start_time(lines, 2021)),
                                 (lines, expected))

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
