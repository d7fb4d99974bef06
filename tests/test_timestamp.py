"""extract_datetime_from_line: the log line header and its failures."""

import ctypes
import datetime
import pickle
import sys
import types
import unittest

import support
from support import tallyspan

ENTRY = "log.tallyspan.extract_datetime_from_line"
parse = tallyspan.extract_datetime_from_line
D = datetime.datetime

HEADERS = [
    # (line, year, expected datetime)
    (b"X0523 14:07:09.000250", 2021, D(2021, 5, 23, 14, 7, 9, 250)),
    (b"X0523 14:07:09.000250 Solver scaffolding done Iteration 7", 1999, D(1999, 5, 23, 14, 7, 9, 250)),
    (b"  \tX0523 \t  14:07:09.000250\r\n", 2021, D(2021, 5, 23, 14, 7, 9, 250)),
    (b"70523 14:07:09.5", 2021, D(2021, 5, 23, 14, 7, 9, 5)),
    (b"X05023 1:2:3.000005", 2021, D(2021, 5, 23, 1, 2, 3, 5)),
    (b"X05+3 00:00:00.0", 2021, D(2021, 5, 3)),
    (b"X1231 23:59:59.999999", 2021, D(2021, 12, 31, 23, 59, 59, 999999)),
    (b"X0229 00:00:00.0", 2020, D(2020, 2, 29)),
    (b"X0101 1:2:3:4.5", 2021, D(2021, 1, 1, 1, 2, 3, 5)),
    (b"X0101 1:2:3.0000005", 2021, D(2021, 1, 1, 1, 2, 3, 5)),
    # Text: Unicode whitespace, and positions that count characters, so
    # that the first character may take several bytes in UTF-8.
    (u"\u3000X0523\u200914:07:09.000250", 2021, D(2021, 5, 23, 14, 7, 9, 250)),
    (u"\xe90523 14:07:09.5", 2021, D(2021, 5, 23, 14, 7, 9, 5)),
    # Decimal digits of other scripts: the conversion of text takes them.
    (u"X\u0660\u0665\u0662\u0663 \u0661\u0664:07:09.\u0665", 2021, D(2021, 5, 23, 14, 7, 9, 5)),
    (u"X\uff10\uff15\uff12\uff13 14:\uff10\uff17:09.250", 2021, D(2021, 5, 23, 14, 7, 9, 250)),
    (b"X0523 14:07:09.000250", 1, D(1, 5, 23, 14, 7, 9, 250)),
]

FAILURES = [
    # (line, year, exception, reported line)
    (b"", 2021, IndexError, 9),
    (b" \t\r\n", 2021, IndexError, 9),
    (b"X0523", 2021, IndexError, 11),
    (b"X", 2021, ValueError, 9),
    (b"X05 14:07:09.5", 2021, ValueError, 10),
    (b"X5 14:07:09.5", 2021, ValueError, 10),
    (b"Xab23 14:07:09.5", 2021, ValueError, 9),
    (b"X05ab 14:07:09.5", 2021, ValueError, 10),
    # In a byte string, the first character's second byte is the month's
    # first, and other scripts' digits are no digits.
    (b"\xc3\xa90523 14:07:09.5", 2021, ValueError, 9),
    (u"X\u0665\u0662\u0663 14:07:09.5".encode("utf-8"), 2021, ValueError, 9),
    (b"X523 14:07:09.5", 2021, ValueError, 18),
    (b"X05230 14:07:09.5", 2021, ValueError, 18),
    (b"X-123 14:07:09.5", 2021, ValueError, 18),
    (b"X0523 14:07:09", 2021, ValueError, 17),
    (b"X0523 140709", 2021, IndexError, 15),
    (b"X0523 1", 2021, ValueError, 13),
    (b"X0523 14:07.5", 2021, IndexError, 16),
    (b"X0523 14.5", 2021, IndexError, 15),
    (b"X0523 1:2:3:x.5", 2021, ValueError, 13),
    (b"X0523 14::07:09.5", 2021, ValueError, 13),
    (b"X0523 14.07:09.5", 2021, ValueError, 13),
    (b"X0523 14:07:09.", 2021, ValueError, 17),
    (b"X0523 14:07:09.x", 2021, ValueError, 17),
    (b"X0523 14:07:09.1000000", 2021, ValueError, 18),
    (b"X0523 24:00:00.0", 2021, ValueError, 18),
    (b"X0523 23:60:00.0", 2021, ValueError, 18),
    (b"X0523 23:00:60.0", 2021, ValueError, 18),
    (b"X0023 00:00:00.0", 2021, ValueError, 18),
    (b"X1323 00:00:00.0", 2021, ValueError, 18),
    (b"X0431 00:00:00.0", 2021, ValueError, 18),
    (b"X0229 00:00:00.0", 2021, ValueError, 18),
    (b"X0523 14:07:09.5", 0, ValueError, 18),
    (b"X0523 14:07:09.5", "2021", TypeError, 18),
    (b"X0523 14:07:09.5", None, TypeError, 18),
    # A day beyond a C long: datetime's own OverflowError passes through.
    (b"X05" + b"9" * 30 + b" 14:07:09.5", 2021, OverflowError, 18),
    (12, 2021, AttributeError, 8),
    (None, 2021, AttributeError, 8),
]


# Python 3's int(): underscores between digits, and a limit on the number
# of digits that fails at the field's own line. 2.7's conversion takes no
# underscores and no limit, and datetime then rejects a huge value.
HUGE = b"9" * 5000
INTEGER_CONVERSION = [
    # (line, {edition: expected datetime, or (exception, reported line)})
    (b"X051_0 14:07:09.5", {2: (ValueError, 10), 3: D(2021, 5, 10, 14, 7, 9, 5)}),
    (b"X0523 1_4:07:09.5", {2: (ValueError, 13), 3: D(2021, 5, 23, 14, 7, 9, 5)}),
    (b"X0523 14:07:09.000_250", {2: (ValueError, 17), 3: D(2021, 5, 23, 14, 7, 9, 250)}),
    (b"X0_23 14:07:09.5", {2: (ValueError, 9), 3: (ValueError, 9)}),
    (b"X051__0 14:07:09.5", {2: (ValueError, 10), 3: (ValueError, 10)}),
    (b"X0523 14:07:09.250_", {2: (ValueError, 17), 3: (ValueError, 17)}),
    # Leading zeros count as digits: 4300 of them are the most.
    (b"X05" + b"0" * 4298 + b"23 14:07:09.5", {2: D(2021, 5, 23, 14, 7, 9, 5),
                                               3: D(2021, 5, 23, 14, 7, 9, 5)}),
    (b"X05" + b"0" * 4299 + b"23 14:07:09.5", {2: D(2021, 5, 23, 14, 7, 9, 5),
                                               3: (ValueError, 10)}),
    (b"X05" + HUGE + b" 14:07:09.5", {2: (OverflowError, 18), 3: (ValueError, 10)}),
    (b"X0523 " + HUGE + b":07:09.5", {2: (OverflowError, 18), 3: (ValueError, 13)}),
    (b"X0523 14:" + HUGE + b":09.5", {2: (OverflowError, 18), 3: (ValueError, 13)}),
    (b"X0523 14:07:09." + HUGE, {2: (OverflowError, 18), 3: (ValueError, 17)}),
    # The huge day fails before the time token is read.
    (b"X05" + HUGE + b" 14:07.5", {2: (IndexError, 16), 3: (ValueError, 10)}),
]

INVALID_LITERAL = "invalid literal for int() with base 10: "
# The conversion's own message, which Python 3 writes with b'...' for bytes
# and bytearray alike.
CONVERSION_MESSAGES = [
    # (line, reported line, {edition: message})
    (b"Xab23 1", 9, {2: INVALID_LITERAL + "'ab'", 3: INVALID_LITERAL + "b'ab'"}),
    (bytearray(b"Xab23 1"), 9, {2: INVALID_LITERAL + "'ab'", 3: INVALID_LITERAL + "b'ab'"}),
    (u"Xab23 1", 9, {2: INVALID_LITERAL + "'ab'", 3: INVALID_LITERAL + "'ab'"}),
    (b"X 1", 9, {2: INVALID_LITERAL + "''", 3: INVALID_LITERAL + "b''"}),
    (b"X0523 14:0\xd9\xa57:09.5", 13, {2: INVALID_LITERAL + "'0\\xd9\\xa57'",
                                       3: INVALID_LITERAL + "b'0\\xd9\\xa57'"}),
]


def outcome(line, year=2021):
    """The datetime that the parser returns, or (exception type, the
    module's entries) for the exception that it raises."""
    try:
        return parse(line, year)
    except Exception:
        kind, value, tb = sys.exc_info()
        return kind, support.module_entries(tb)


# An object without subscription: Python 3 has no slicing of its own, so
# its subscription message stands for 2.7's.
UNSLICEABLE = {2: "'%.200s' object is unsliceable",
               3: "'%.200s' object is not subscriptable"}[support.EDITION]

# The type of the separators "." and ":" given to a token of each type: the
# line's own type on Python 3, so bytes for bytes and bytearray; byte strings
# always in 2.7, whose str is bytes.
SEPARATOR_TYPES = [
    (bytes, bytes),
    (bytearray, bytes),
    (support.TEXT, support.CONSTANT_TYPE_FOR_TEXT),
    (object, str),
]


def separator_probe(base, calls):
    """A class of tokens on base (a string type, or object) whose rfind and
    split note the separator that they are given; its slices are tokens of
    the class too."""
    holder, plain = support.probe_base(base)

    class Token(holder):
        def __getitem__(self, key):
            return Token(plain(self)[key])

        def __getslice__(self, start, stop):  # 2.7's simple slicing
            return Token(plain(self)[start:stop])

        def rfind(self, sub):
            calls.append(("rfind", type(sub), sub))
            return plain(self).rfind(sub)

        def split(self, sep):
            calls.append(("split", type(sep), sep))
            return plain(self).split(sep)
    return Token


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
            for form in support.line_forms(line):
                result = parse(form, year)
                self.assertEqual((form, result), (form, expected))
                self.assertIs(type(result), datetime.datetime)

    def test_failures(self):
        for line, year, error, reported in FAILURES:
            for form in support.line_forms(line):
                self.assertEqual((form, outcome(form, year)), (form, (error, [(ENTRY, reported)])))

    def test_integer_conversion_is_the_interpreter_s(self):
        for line, expected in INTEGER_CONVERSION:
            expected = expected[support.EDITION]
            if not isinstance(expected, datetime.datetime):
                expected = (expected[0], [(ENTRY, expected[1])])
            for form in support.line_forms(line):
                self.assertEqual((form[:40], outcome(form)), (form[:40], expected))

    def test_messages_of_the_conversion(self):
        for line, reported, messages in CONVERSION_MESSAGES:
            error = self.assertFails(ValueError, [(ENTRY, reported)], parse, line, 2021)
            self.assertEqual((line, str(error)), (line, messages[support.EDITION]))

    @unittest.skipIf(support.EDITION < 3, "2.7's conversion has no limit on digits")
    def test_limit_on_digits_is_the_interpreter_s_at_each_call(self):
        day = b"9" * 5000
        error = self.assertFails(ValueError, [(ENTRY, 10)], parse, b"X05" + day + b" 1", 2021)
        self.assertEqual(str(error), "Exceeds the limit (4300 digits) for integer string "
                         "conversion: value has 5000 digits; use sys.set_int_max_str_digits() "
                         "to increase the limit")
        self.addCleanup(sys.set_int_max_str_digits, sys.get_int_max_str_digits())
        # Without a limit, the day converts and datetime rejects it.
        sys.set_int_max_str_digits(0)
        self.assertEqual(outcome(b"X05" + day + b" 14:07:09.5"), (OverflowError, [(ENTRY, 18)]))
        sys.set_int_max_str_digits(640)
        for form in support.line_forms(b"X05" + b"0" * 638 + b"23 14:07:09.5"):
            self.assertEqual(parse(form, 2021), D(2021, 5, 23, 14, 7, 9, 5))
        for form in support.line_forms(b"X05" + b"0" * 639 + b"23 14:07:09.5"):
            self.assertEqual((form[:10], outcome(form)), (form[:10], (ValueError, [(ENTRY, 10)])))

    def test_separators_are_of_the_token_s_own_type(self):
        for base, separator_type in SEPARATOR_TYPES:
            calls = []
            token = separator_probe(base, calls)
            value_type = str if base is object else base
            tokens = [token(support.as_line_type(value_type, text))
                      for text in (b"X0523", b"14:07:09.000250")]
            self.assertEqual(parse(Tokens(tokens), 2021), D(2021, 5, 23, 14, 7, 9, 250))
            self.assertEqual((base, calls), (base, [
                ("rfind", separator_type, support.as_line_type(separator_type, b".")),
                ("split", separator_type, support.as_line_type(separator_type, b":"))]))

    def test_exception_of_a_method_passes_through(self):
        error = self.assertFails(KeyError, [(ENTRY, 8)], parse, Raising(), 2021)
        self.assertEqual(error.args, ("probe",))

    def test_arguments_are_not_changed(self):
        line = bytearray(b"X0523 14:07:09.000250")
        self.assertEqual(parse(line, 2021), D(2021, 5, 23, 14, 7, 9, 250))
        self.assertEqual(line, bytearray(b"X0523 14:07:09.000250"))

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
        long_named = type("Token" * 50, (object,), {})
        for token, name in [(5, "int"), (None, "NoneType"), (long_named(), "Token" * 40)]:
            error = self.assertFails(TypeError, [(ENTRY, 9)], parse, Tokens([token, 6]), 2021)
            self.assertEqual(str(error), UNSLICEABLE % name)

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

    def test_timestamp_is_the_constructor_s_to_the_byte(self):
        # The object header, then the hash (not yet computed), the flag for a
        # time zone, the ten bytes of the fields and, from 3.x, the fold: as
        # the type's own constructor leaves them.
        defined = ctypes.sizeof(ctypes.c_ssize_t) + 1 + 10 + (1 if support.EDITION >= 3 else 0)
        header = object.__basicsize__
        for year, line in [(1, b"X0101 00:00:00.0"), (9999, b"X1231 23:59:59.999999"),
                           (2020, b"X0229 12:34:56.065535"), (2021, b"X0523 14:07:09.065536"),
                           (256, b"X1001 01:02:03.000255")]:
            made = parse(line, year)
            expected = D(year, *[int(x) for x in (line[1:3], line[3:5], line[6:8], line[9:11],
                                                  line[12:14], line[15:])])
            self.assertEqual((line, ctypes.string_at(id(made) + header, defined)),
                             (line, ctypes.string_at(id(expected) + header, defined)))
            self.assertIs(type(made), D)
            self.assertEqual((made, made.tzinfo, getattr(made, "fold", 0), hash(made)),
                             (expected, None, 0, hash(expected)))
            self.assertEqual(pickle.dumps(made, 2), pickle.dumps(expected, 2))

    def test_datetime_is_looked_up_again_after_each_change(self):
        # Whatever a call found, the next call sees a change of the namespace,
        # of the module's dictionary, or of the module's class.
        line = b"X0523 14:07:09.000250"
        expected = D(2021, 5, 23, 14, 7, 9, 250)
        module = types.ModuleType("datetime")
        module.datetime = D
        self.patch_namespace(datetime=module)
        self.assertEqual(parse(line, 2021), expected)
        module.datetime = lambda *args: args
        self.assertEqual(parse(line, 2021), (2021, 5, 23, 14, 7, 9, 250))
        module.datetime = D
        self.assertEqual(parse(line, 2021), expected)
        other = types.ModuleType("datetime")
        other.datetime = lambda *args: ("other",) + args
        self.patch_namespace(datetime=other)
        self.assertEqual(parse(line, 2021), ("other", 2021, 5, 23, 14, 7, 9, 250))
        self.patch_namespace(datetime=module)
        self.assertEqual(parse(line, 2021), expected)
        if support.EDITION >= 3:
            class Intercepting(types.ModuleType):
                def __getattribute__(self, name):
                    return lambda *args: ("intercepted",) + args
            module.__class__ = Intercepting
            self.assertEqual(parse(line, 2021), ("intercepted", 2021, 5, 23, 14, 7, 9, 250))


if __name__ == "__main__":
    support.main()
