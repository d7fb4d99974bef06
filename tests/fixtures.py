"""Logs that several test files share. Plain data: importing it needs no
build of the module."""

ACROSS_NEW_YEAR = (
    "X1231 23:50:00.000000 setting up the solver\n"
    "X1231 23:59:40.000000 Iteration 0, logged before the start line\n"
    "X1231 23:59:50.000000 Solver scaffolding done\n"
    "X1231 23:59:50.000000 Iteration 1\n"
    "X1231 23:59:59.500000 Iteration 2\n"
    "X0101 00:00:00.250000 Iteration 3\n"
    "X0101 00:01:00.000000 residual 1e-3\n"
    "\t  X0102 00:00:00.000001   Iteration 4\r\n"
    "X0101 00:00:00.000000 iteration in lower case is no iteration line\n"
    "X0102 00:00:00.000000 Iteration 5, earlier than 4 but the same month\n"
)
ACROSS_NEW_YEAR_OUTPUT = (
    "-10.000000\n0.000000\n9.500000\n10.250000\n86410.000001\n86410.000000\n")

START = "X0101 00:00:00.000000 Solver scaffolding done\n"

# The fourth line's header does not read: its day is "xx".
DAMAGED = (START + "X0101 00:00:01.000000 4242 Iteration 1\n"
           "X0101 00:00:02.000000 4242 Iteration 2\n"
           "X01xx 00:00:03.000000 4242 Iteration 3\n")

# What examples/solver.log converts to: its start line is at 23:41:13.407512.
EXAMPLE_OUTPUT = ("1.454218\n2.914582\n4.382931\n1124.596606\n1128.061020\n1129.523494\n"
                  "1130.995259\n1132.460507\n")
