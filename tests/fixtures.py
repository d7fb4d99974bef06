"""Logs and a stand-in input file that several test files share. Importing
it needs no build of the module."""

import sys

ACROSS_NEW_YEAR = (
    b"X1231 23:50:00.000000 setting up the solver\n"
    b"X1231 23:59:40.000000 Iteration 0, logged before the start line\n"
    b"X1231 23:59:50.000000 Solver scaffolding done\n"
    b"X1231 23:59:50.000000 Iteration 1\n"
    b"X1231 23:59:59.500000 Iteration 2\n"
    b"X0101 00:00:00.250000 Iteration 3\n"
    b"X0101 00:01:00.000000 residual 1e-3\n"
    b"\t  X0102 00:00:00.000001   Iteration 4\r\n"
    b"X0101 00:00:00.000000 iteration in lower case is no iteration line\n"
    b"X0102 00:00:00.000000 Iteration 5, earlier than 4 but the same month\n"
)
ACROSS_NEW_YEAR_OUTPUT = (
    b"-10.000000\n0.000000\n9.500000\n10.250000\n86410.000001\n86410.000000\n")

START = b"X0101 00:00:00.000000 Solver scaffolding done\n"

# The fourth line's header does not read: its day is "xx".
DAMAGED = (START + b"X0101 00:00:01.000000 4242 Iteration 1\n"
           b"X0101 00:00:02.000000 4242 Iteration 2\n"
           b"X01xx 00:00:03.000000 4242 Iteration 3\n")

# What examples/solver.log converts to: its start line is at 23:41:13.407512.
EXAMPLE_OUTPUT = (b"1.454218\n2.914582\n4.382931\n1124.596606\n1128.061020\n1129.523494\n"
                  b"1130.995259\n1132.460507\n")


class FakeFileManager(object):
    """What a test's own `open` hands out for reading: an open file behind
    the `with` protocol, which reads its lines or fails in one of the ways
    of BEHAVIOURS. Each call of the protocol is appended to calls, with
    the arguments of __exit__ and the exception then being handled.

    Tests that install the open in a child interpreter get this class as
    source text (support.child_code): it needs nothing but sys."""

    BEHAVIOURS = ("plain", "read fails", "exit drops", "exit raises")

    def __init__(self, file, behaviour="plain", calls=None):
        self.file = file
        self.behaviour = behaviour
        self.calls = [] if calls is None else calls

    def __enter__(self):
        self.calls.append("enter")
        return self

    def __exit__(self, kind, value, tb):
        handled = sys.exc_info()[0]
        self.calls.append(("exit", kind and kind.__name__, type(value).__name__,
                           type(tb).__name__, handled and handled.__name__))
        self.file.close()
        if self.behaviour == "exit raises":
            raise KeyError("from exit")
        return self.behaviour == "exit drops"

    def readlines(self):
        if self.behaviour != "plain":
            raise IOError("read failed")
        return self.file.readlines()
