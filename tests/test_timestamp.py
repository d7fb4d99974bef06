"""extract_datetime_from_line: the log line header and its failures."""

import datetime
import sys

import support
from support import tallyspan

ENTRY = "log.tallyspan.extract_datetime_from_line"
parse = tallyspan.extract_datetime_from_line
D = datetime.datetime

HEADERS = [
    # (line, year, expected datetime)
    ("X0523 14:07:09.000250", 2021, D(2021, 5, 23, 14, 7, 9, 250)),
    ("X0523 14:07:09.000250 Solver scaffolding done Iteration 7", 1999, D(1999, 5, 23, 14, 7, 9, 250)),
    ("  \tX0523 \t  14:07:09.000250\r\n", 2021, D(2021, 5, 23, 14, 7, 9, 250)),
    ("70523 14:07:09.5", 2021, D(2021, 5, 23, 14, 7, 9, 5)),
    ("X05023 1:2:3.000005", 2021, D(2021, 5, 23, 1, 2, 3, 5)),
    ("X05+3 00:00:00.0", 2021, D(2021, 5, 3)),
    ("X1231 23:59:59.999999", 2021, D(2021, 12, 31, 23, 59, 59, 999999)),
    ("X0229 00:00:00.0", 2020, D(2020, 2, 29)),
    ("X0101 1:2:3:4.5", 2021, D(2021, 1, 1, 1, 2, 3, 5)),
    ("X0101 1:2:3.0000005", 2021, D(2021, 1, 1, 1, 2, 3, 5)),
    (u"X0523 14:07:09.000250", 2021, D(2021, 5, 23, 14, 7, 9, 250)),
    (u"\u3000X0523\u200914:07:09.000250", 2021, D(2021, 5, 23, 14, 7, 9, 250)),
    ("X0523 14:07:09.000250", 1, D(1, 5, 23, 14, 7, 9, 250)),
]

FAILURES = [
    # (line, year, exception, reported line)
    ("", 2021, IndexError, 9),
    (" \t\r\n", 2021, IndexError, 9),
    ("X0523", 2021, IndexError, 11),
    ("X", 2021, ValueError, 9),
    ("X05 14:07:09.5", 2021, ValueError, 10),
    ("X5 14:07:09.5", 2021, ValueError, 10),
    ("Xab23 14:07:09.5", 2021, ValueError, 9),
    ("X05ab 14:07:09.5", 2021, ValueError, 10),
    ("\xc3\xa90523 14:07:09.5", 2021, ValueError, 9),
    ("X523 14:07:09.5", 2021, ValueError, 18),
    ("X05230 14:07:09.5", 2021, ValueError, 18),
    ("X-123 14:07:09.5", 2021, ValueError, 18),
    ("X0523 14:07:09", 2021, ValueError, 17),
    ("X0523 140709", 2021, IndexError, 15),
    ("X0523 1", 2021, ValueError, 13),
    ("X0523 14:07.5", 2021, IndexError, 16),
    ("X0523 14.5", 2021, IndexError, 15),
    ("X0523 1:2:3:x.5", 2021, ValueError, 13),
    ("X0523 14::07:09.5", 2021, ValueError, 13),
    ("X0523 14.07:09.5", 2021, ValueError, 13),
    ("X0523 14:07:09.", 2021, ValueError, 17),
    ("X0523 14:07:09.x", 2021, ValueError, 17),
    ("X0523 14:07:09.1000000", 2021, ValueError, 18),
    ("X0523 24:00:00.0", 2021, ValueError, 18),
    ("X0523 23:60:00.0", 2021, ValueError, 18),
    ("X0523 23:00:60.0", 2021, ValueError, 18),
    ("X0023 00:00:00.0", 2021, ValueError, 18),
    ("X1323 00:00:00.0", 2021, ValueError, 18),
    ("X0431 00:00:00.0", 2021, ValueError, 18),
    ("X0229 00:00:00.0", 2021, ValueError, 18),
    ("X0523 14:07:09.5", 0, ValueError, 18),
    ("X0523 14:07:09.5", "2021", TypeError, 18),
    ("X0523 14:07:09.5", None, TypeError, 18),
    # A day beyond a C long: datetime's own OverflowError passes through.
    ("X05" + "9" * 30 + " 14:07:09.5", 2021, OverflowError, 18),
    (12, 2021, AttributeError, 8),
    (None, 2021, AttributeError, 8),
]


class Tokens(object):
    """A line whose tokens offer subscription but not simple slicing."""

    def __init__(self, tokens):
        self.tokens = tokens

    def strip(self):
        return self

    def split(self):
        return self.tokens


class SubscriptOnly(object):
    def __init__(self, text):
        self.text = text
        self.keys = []

    def __getitem__(self, key):
        self.keys.append(key)
        return self.text[key]

    def rfind(self, sub):
        return self.text.rfind(sub)


class Raising(object):
    def strip(self):
        raise KeyError("probe")


class ExtractTest(support.ModuleTestCase):

    def test_headers(self):
        for line, year, expected in HEADERS:
            result = parse(line, year)
            self.assertEqual((line, result), (line, expected))
            self.assertIs(type(result), datetime.datetime)

    def test_failures(self):
        for line, year, error, reported in FAILURES:
            try:
                parse(line, year)
            except error:
                entries = support.module_entries(sys.exc_info()[2])
            else:
                self.fail("%r: %s not raised" % (line, error.__name__))
            self.assertEqual((line, entries), (line, [(ENTRY, reported)]))

    def test_exception_of_a_method_passes_through(self):
        error = self.assertFails(KeyError, [(ENTRY, 8)], parse, Raising(), 2021)
        self.assertEqual(error.args, ("probe",))

    def test_arguments_are_not_changed(self):
        line = bytearray("X0523 14:07:09.000250")
        self.assertEqual(parse(line, 2021), D(2021, 5, 23, 14, 7, 9, 250))
        self.assertEqual(line, bytearray("X0523 14:07:09.000250"))

    def test_subscription_with_slice_objects(self):
        date = SubscriptOnly("X0523")
        clock = SubscriptOnly("14:07:09.000250")
        self.assertEqual(parse(Tokens([date, clock]), 2021), D(2021, 5, 23, 14, 7, 9, 250))
        # The two fixed slices are the module's constants; the others are
        # made from the rfind result, with None for the omitted bound.
        self.assertEqual([(k.start, k.stop, k.step) for k in date.keys],
                         [(1, 3, None), (3, None, None)])
        self.assertEqual([(k.start, k.stop, k.step) for k in clock.keys],
                         [(None, 8, None), (9, None, None)])

    def test_unsliceable_token(self):
        error = self.assertFails(TypeError, [(ENTRY, 9)], parse, Tokens([5, 6]), 2021)
        self.assertEqual(str(error), "'int' object is unsliceable")

    def test_datetime_is_looked_up_at_each_call(self):
        class FakeModule(object):
            @staticmethod
            def datetime(*args):
                return args
        self.patch_namespace(datetime=FakeModule)
        self.assertEqual(parse("X0523 14:07:09.000250", "any"), ("any", 5, 23, 14, 7, 9, 250))
        self.patch_namespace(datetime=support.DELETED)
        error = self.assertFails(NameError, [(ENTRY, 18)], parse, "X0523 14:07:09.5", 2021)
        self.assertEqual(str(error), "name 'datetime' is not defined")
        # A header that does not read fails before the name is needed.
        self.assertFails(ValueError, [(ENTRY, 17)], parse, "X0523 14:07:09", 2021)


if __name__ == "__main__":
    support.main()
