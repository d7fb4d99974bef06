"""Rules where an interpreter's own behaviour would leak through: a key's
error in the module's lookups, NameError's `name`, 2.7's simple slicing of a
bound that stays negative, and the usage line with standard output closed."""

import os
import subprocess
import sys
import unittest

import support
from support import EDITION
import log.tallyspan as tallyspan
from test_timestamp import Tokens


class RaisingKey(str):
    """A key that collides with `name` and, while armed, fails every
    comparison."""

    armed = False

    def __new__(cls, name):
        key = str.__new__(cls, "colliding with " + name)
        key.hash = hash(name)
        return key

    def __hash__(self):
        return self.hash

    def __eq__(self, other):
        if RaisingKey.armed:
            raise RuntimeError("compared")  # not KeyError, which 3.13 ignores silently
        return str.__eq__(self, other)

    def __ne__(self, other):
        return not self == other


def armed(function, *args, **kwargs):
    RaisingKey.armed = True
    try:
        return function(*args, **kwargs)
    finally:
        RaisingKey.armed = False


class LookupErrorsTest(support.ModuleTestCase):

    def setUp(self):
        self.reported = []
        hook = getattr(sys, "unraisablehook", None)
        if hook is not None:
            sys.unraisablehook = self.reported.append
            self.addCleanup(setattr, sys, "unraisablehook", hook)

    def test_a_keys_error_is_swallowed_and_reported_nowhere(self):
        # The key comes before `os` in the namespace's probe order: put in
        # while `os` is out, `os` after it.
        namespace = self.patch_namespace(os=support.DELETED)
        namespace[RaisingKey("os")] = None
        namespace["os"] = os
        self.assertFails(NameError, [("log.tallyspan.get_log_created_year", 26)],
                         armed, tallyspan.get_log_created_year, __file__)
        # A keyword that collides with the parameter's name: not found.
        error = self.assertFails(TypeError, [("log.tallyspan.tallyspan", 44)],
                                 armed, tallyspan.tallyspan, "a",
                                 **{RaisingKey("output_file"): 1})
        self.assertEqual(str(error), "tallyspan() takes exactly 2 positional arguments (1 given)")
        self.assertEqual(self.reported, [])

    def test_name_error_names_the_name(self):
        self.patch_namespace(os=support.DELETED)
        error = self.assertFails(NameError, [("log.tallyspan.get_log_created_year", 26)],
                                 tallyspan.get_log_created_year, __file__)
        self.assertEqual((str(error), getattr(error, "name", "no name")),
                         ("name 'os' is not defined", {2: "no name", 3: "os"}[EDITION]))


class Token(str):
    """A time token whose last "." is at -10, and which records the bounds
    that its simple slicing gets."""

    bounds = []

    def rfind(self, text):
        return -10

    def __getslice__(self, start, stop):
        Token.bounds.append((start, stop))
        return str.__getslice__(self, start, stop)


class SimpleSlicingTest(support.ModuleTestCase):

    @unittest.skipUnless(EDITION == 2, "Python 3 has no simple slicing")
    def test_a_bound_still_negative_becomes_zero(self):
        Token.bounds[:] = []
        try:
            tallyspan.extract_datetime_from_line(Tokens(["X0102", Token("3:4:5.6")]), 2020)
        except Exception:
            pass
        # timestamp[:pos], then timestamp[pos + 1:] from -9.
        self.assertEqual(Token.bounds, [(0, 0)])


class ClosedStandardOutputTest(support.ModuleTestCase):

    def test_usage_with_standard_output_closed(self):
        # Python 3 then has None for sys.stdout, where print() writes
        # nothing; 2.7 has a file whose flush fails as the interpreter ends,
        # which the interpreter reports itself.
        process = subprocess.Popen([support.PROGRAM], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1))
        out, err = process.communicate()
        err = support.text(err)
        self.assertEqual((process.returncode, support.SOURCE_FILE in err),  (1, False))
        if EDITION == 3:
            self.assertEqual(err, "")


if __name__ == "__main__":
    support.main()
