# The checks of the libFuzzer target fuzz_tallyspan.cpp, which runs this file
# as its main module and calls check(data) for every input, under either
# edition's interpreter (the target is built for each).
#
# Every input is used as one line for extract_datetime_from_line (with a
# year chosen by its first byte) and as a whole log for tallyspan() through
# a temporary file. Both builds must give the same result, or the same
# exception (type, message, traceback entries) and the same output bytes,
# and every exception must be one that the behaviour allows.
#
# An input whose first byte is HOSTILE or above is also a hostile case: its
# next SETTINGS bytes choose a caller that runs Python code inside the
# module's own lookups, and the rest is the line or the log. Each build runs
# the case with the same setup, from fresh objects, and must give the same
# result or exception, the same output bytes and the same number of calls
# of the hostile hook; the module namespace is put back exactly afterwards.
# The kinds (byte 1, modulo 5; byte 1 / 5 picks the function called, for
# all kinds but the timer):
#   kwargs     a key in the keyword dictionary whose hash is a parameter's
#              name's and whose __eq__ pops, replaces, adds or clears
#              entries, claims to be equal, or raises;
#   namespace  the same kind of key in the module namespace, colliding with
#              `datetime`, a module function or `os`, whose __eq__ rebinds
#              `datetime` (the standard module, a stand-in module that holds
#              the standard type, or another object), deletes it, rebinds
#              the name it collides with, adds names, claims or raises;
#   standin    the module global `datetime` bound to a stand-in module
#              (types.ModuleType or a subclass) holding the standard type,
#              with or without such a key in its dictionary, whose __eq__
#              rebinds or deletes the global or the stand-in's entry;
#   year       no hostile key, only the year (all kinds choose it, byte 2):
#              int, long, bool, or for tallyspan() the log's own ctime;
#   timer      tallyspan() of the log under a SIGALRM timer of a small
#              interval whose handler counts, or raises at its N-th call.
#              A handler that raises makes the outcome depend on timing, so
#              then each build must only give its own outcome without the
#              timer, or the handler's exception (or, on 3.x, its outcome's
#              exception without a message: see timer(); on 3.11 also
#              the SystemError of os.stat(): see stat_signal_fault()), and
#              output that is a prefix of its output without the timer; a
#              handler that only counts must change nothing at all.
# Byte 3 picks the name the key collides with (stand-in: bit 0 a key or
# not, bit 1 a subclass), byte 4 what its __eq__ does (timer: the handler
# raises at that call, modulo 8; 0 only counts), byte 5 when, modulo 4
# (every call, or only the 1st, 2nd or 3rd; timer: the interval; bit 7:
# kwargs puts the key after the names, namespace starts from a stand-in
# `datetime`), byte 6 the rest (how many arguments by position, the value
# that a claiming key stands for; timer, bit 0: a Python parser in between,
# where the handler runs).
import os, re, signal, sys, sysconfig, tempfile, traceback, types
import _fuzz

PY3 = sys.version_info[0] >= 3
# The module file's name: tallyspan.so, or the 3.x interpreter's own suffix.
MODULE_FILE = "tallyspan" + (sysconfig.get_config_var("EXT_SUFFIX") if PY3 else ".so")


def byte_values(data):
    """The bytes of data as numbers, under either edition."""
    return list(bytearray(data))

# Inside the directory that tools/fuzz removes when it ends: a fuzzing job
# ends without running Python's exit handlers.
package = tempfile.mkdtemp(prefix="tallyspan-fuzz-", dir=os.environ.get("TALLYSPAN_FUZZ_WORK"))
os.mkdir(os.path.join(package, "generic_log"))
open(os.path.join(package, "generic_log", "__init__.py"), "w").close()
os.symlink(os.path.join(os.environ["TALLYSPAN_GENERIC_PATH"], "log", MODULE_FILE),
           os.path.join(package, "generic_log", MODULE_FILE))
sys.path[:0] = [os.environ["TALLYSPAN_FAST_PATH"], package]
import log.tallyspan as fast
import generic_log.tallyspan as generic
assert fast.__file__ != generic.__file__
import datetime as standard_datetime

SOURCE_FILE = "log\\tallyspan.py"
# TALLYSPAN_FUZZ_VERBOSE=1 prints each hostile case and what each build gave;
# TALLYSPAN_FUZZ_KINDS (names separated by commas) runs only those kinds of
# hostile case, to fuzz on past a known finding.
VERBOSE = os.environ.get("TALLYSPAN_FUZZ_VERBOSE") == "1"
ONLY_KINDS = os.environ.get("TALLYSPAN_FUZZ_KINDS")
ALLOWED = (ValueError, IndexError, OverflowError, TypeError, AssertionError)
YEARS = [2024, 2023, 1, 9999, 0, 10000, -1, 2 ** 63]


def entries(tb):
    return [(n, l) for f, l, n, t in traceback.extract_tb(tb) if f == SOURCE_FILE]


def outcome(function, *args):
    try:
        result = function(*args)
    except ALLOWED as error:
        return ("raises", type(error).__name__, str(error), entries(sys.exc_info()[2]))
    return ("returns", repr(result))


log_path = os.path.join(package, "run.log")
outputs = [os.path.join(package, "fast.out"), os.path.join(package, "generic.out")]
# The same files by paths longer than the interpreter's small-object limit
# (512 bytes), so that a path string freed under the module goes back to the
# allocator that AddressSanitizer watches.
long_log_path = os.path.join(package, "./" * 400 + "run.log")
long_outputs = [os.path.join(package, "./" * 400 + os.path.basename(o)) for o in outputs]


def output_of(output):
    return open(output, "rb").read() if os.path.exists(output) else None


def remove(output):
    if os.path.exists(output):
        os.remove(output)


def converted(module, output):
    remove(output)
    result = outcome(module.tallyspan, log_path, output)
    return result, output_of(output)


def check(data):
    year = YEARS[byte_values(data[:1])[0] % len(YEARS)] if data else 2024
    a = outcome(fast.extract_datetime_from_line, data, year)
    b = outcome(generic.extract_datetime_from_line, data, year)
    if a != b:
        raise AssertionError("parse differs: %r\n%r\n%r" % (data, a, b))
    if a[0] == "returns" and not a[1].startswith("datetime.datetime("):
        raise AssertionError("parse gave %r" % (a,))
    with open(log_path, "wb") as f:
        f.write(data)
    results = []
    for module, output in zip((fast, generic), outputs):
        ns = vars(module)
        saved = ns["get_log_created_year"]
        ns["get_log_created_year"] = lambda path, year=year: year
        try:
            results.append(converted(module, output))
        finally:
            ns["get_log_created_year"] = saved
    if results[0] != results[1]:
        raise AssertionError("conversion differs: %r\n%r\n%r" % ((data,) + tuple(results)))
    case = decode(data)
    if case is not None:
        case.check()


# ---- hostile callers ------------------------------------------------------

HOSTILE = 0xF0
SETTINGS = 6
TARGETS = ("extract_datetime_from_line", "tallyspan", "get_start_time")
PARAMETERS = {
    "extract_datetime_from_line": ("line", "year"),
    "tallyspan": ("input_file", "output_file"),
    "get_start_time": ("line_iterable", "year"),
}
NAMESPACE_NAMES = ("datetime", "extract_datetime_from_line", "get_start_time", "os",
                   "get_log_created_year")
YEAR_KINDS = ("int", "long", "bool", "ctime")
FILLERS = ["filler%d" % i for i in range(12)]


class Year(int):
    """Under 3.x, which has one integer type, the other integer kind of
    year: a subclass of int."""


LONG = Year if PY3 else long  # noqa: F821 (2.7's builtin)


class Hostile(Exception):
    """Raised by a hostile hook."""


class Alarm(Exception):
    """Raised by the timer's handler."""


class Trap(object):
    """The hostile hook: counts its calls while armed and, at the chosen
    calls, runs the case's action. A call made while the action runs (the
    action's own dictionary operations search the same keys) is counted
    but does nothing."""

    def reset(self, action=None, when=0):
        self.armed = False
        self.busy = False
        self.calls = 0
        self.action = action
        self.when = when

    def fire(self):
        if not self.armed:
            return False
        self.calls += 1
        if self.busy or self.action is None or (self.when and self.calls != self.when):
            return False
        self.busy = True
        try:
            return bool(self.action())
        finally:
            self.busy = False


trap = Trap()
trap.reset()


class Colliding(object):
    """A key with the hash of `name`: every search for `name` that meets it
    compares the two, which runs the hook."""

    def __init__(self, name):
        self.hash = hash(name)

    def __hash__(self):
        return self.hash

    def __eq__(self, other):
        return trap.fire()

    def __ne__(self, other):
        return not self.__eq__(other)


class StandInModule(types.ModuleType):
    pass


class Fake(object):
    """Stands for the datetime module: its `datetime` makes a plain tuple."""

    @staticmethod
    def datetime(*args):
        return ("fake",) + args


def stand_in(subclass=False, with_type=True):
    module = (StandInModule if subclass else types.ModuleType)("datetime")
    if with_type:
        module.datetime = standard_datetime.datetime
    # Enough entries that the dictionary's table is a block of its own,
    # which AddressSanitizer sees freed.
    for name in FILLERS:
        setattr(module, name, None)
    return module


def fresh(text):
    """An equal string that is a new object, when it can be one."""
    return (text + (b"\0" if isinstance(text, bytes) else "\0"))[:-1]


def in_front(d, name, key, value):
    """Puts `key` in `d` ahead of `name`: a search for `name` meets `key`
    first and compares them."""
    missing = object()
    old = d.pop(name, missing)
    d[key] = value
    if old is not missing:
        d[name] = old


def wrapper(function):
    return lambda *args: function(*args)


def year_object(kind, value):
    if kind == "long":
        return LONG(value)
    if kind == "bool":
        return bool(value)
    if kind == "ctime":
        return int(standard_datetime.datetime.fromtimestamp(os.path.getctime(log_path)).year)
    return int(value)


class Case(object):
    def __init__(self, data):
        b = byte_values(data[1:1 + SETTINGS])
        self.data = data
        self.payload = data[1 + SETTINGS:]
        self.kind = KINDS[b[0] % len(KINDS)]
        self.target = TARGETS[b[0] // len(KINDS) % len(TARGETS)]
        if self.kind == "timer":
            self.target = "tallyspan"
        self.year_kind = YEAR_KINDS[b[1] % len(YEAR_KINDS)]
        self.year_value = YEARS[b[1] // len(YEAR_KINDS) % len(YEARS)]
        self.name_byte, self.action_byte, self.when_byte, self.extra = b[2:]

    def check(self):
        with open(log_path, "wb") as f:
            f.write(self.payload)
        kind = getattr(self, self.kind)
        results = [kind(module, index) for index, module in enumerate((fast, generic))]
        if VERBOSE:
            sys.stderr.write("%s\n  %r\n  %r\n" % (self.describe(), results[0], results[1]))
        if results[0] != results[1]:
            raise AssertionError("hostile case differs: %r\n%r\n%r\n%r"
                                 % (self.data, self.describe(), results[0], results[1]))

    def describe(self):
        return "%s %s year %s(%r) name %d action %d when %d extra %d" % (
            self.kind, self.target, self.year_kind, self.year_value, self.name_byte,
            self.action_byte, self.when_byte, self.extra)

    # -- setup shared by the kinds

    def arguments(self, module, index):
        """Fresh arguments for the target, and its output path."""
        year = year_object(self.year_kind, self.year_value)
        ns = vars(module)
        if self.target == "tallyspan":
            if self.year_kind != "ctime":
                ns["get_log_created_year"] = lambda path, year=year: year
            output = long_outputs[index]
            remove(output)
            return [fresh(long_log_path), fresh(output)], output
        if self.target == "get_start_time":
            return [self.payload.splitlines(True), year], None
        return [fresh(self.payload), year], None

    def run(self, call, output):
        """What the call gives with the hook armed: its outcome, how often
        the hook ran, and the output file's bytes."""
        try:
            trap.armed = True
            try:
                result = call()
            finally:
                trap.armed = False
        except Exception as error:
            result = ("raises", type(error).__name__, str(error), entries(sys.exc_info()[2]))
            # What the exception chains to, for the timer's check; never the
            # exception itself, whose traceback holds the call's frames.
            self.chain = (getattr(error, "__cause__", None), getattr(error, "__context__", None))
        else:
            result = ("returns", repr(result))
            self.chain = (None, None)
        if not PY3:
            sys.exc_clear()
        return result, trap.calls, output_of(output) if output else None

    def in_namespace(self, module, body):
        """Runs body() and puts the namespace back as it was: the same
        objects under the same names, nothing added, string-only search."""
        ns = vars(module)
        saved = dict(ns)
        try:
            return body()
        finally:
            trap.armed = False
            ns.clear()
            ns.update(saved)
            _fuzz.plain_lookup(ns)

    # -- the kinds

    def kwargs(self, module, index):
        parameters = PARAMETERS[self.target]
        name = parameters[self.name_byte % len(parameters)]
        positional = self.extra % (len(parameters) + 1)
        key_first = not self.when_byte & 0x80

        def body():
            values, output = self.arguments(module, index)
            if self.target == "extract_datetime_from_line" and self.extra & 0x40:
                # Past the small-object limit; trailing blanks change nothing.
                values[0] = values[0] + b" " * 600
            d = {}
            key = Colliding(name)

            def pop_others():
                for p in parameters:
                    if p != name:
                        d.pop(p, None)
                return False

            def replace_others():
                for p in parameters:
                    if p != name and p in d:
                        d[p] = fresh(d[p]) if isinstance(d[p], (bytes, str)) else d[p]
                return False

            def add_entries():
                for i in range(8):
                    d["x%d" % i] = i
                return False

            actions = [
                None,
                pop_others,
                lambda: d.pop(name, None) and False,
                replace_others,
                add_entries,
                lambda: d.clear(),
                lambda: True,
                raise_hostile,
                lambda: d.pop(key, None) and False,
            ]
            trap.reset(actions[self.action_byte % len(actions)], self.when_byte % 4)
            if key_first:
                d[key] = self.extra
            for p, value in list(zip(parameters, values))[positional:]:
                d[p] = value
            if not key_first:
                d[key] = self.extra
            args = tuple(values[:positional])
            del values
            function = getattr(module, self.target)
            return self.run(lambda: _fuzz.call(function, args, d), output)

        return self.in_namespace(module, body)

    def namespace(self, module, index):
        name = NAMESPACE_NAMES[self.name_byte % len(NAMESPACE_NAMES)]
        ns = vars(module)

        def rebind_datetime(choice):
            def act():
                if choice == "toggle":
                    value = standard_datetime if trap.calls % 2 else stand_in()
                else:
                    value = {"standard": standard_datetime, "stand-in": stand_in(),
                             "fake": Fake()}[choice]
                ns["datetime"] = value
                return False
            return act

        def rebind_own():
            ns[name] = wrapper(original) if callable(original) else original
            return False

        def add_names():
            for filler in FILLERS:
                ns[filler] = None
            return False

        def body():
            values, output = self.arguments(module, index)
            if self.when_byte & 0x80:
                ns["datetime"] = stand_in()
            actions = [
                None,
                rebind_datetime("standard"),
                rebind_datetime("stand-in"),
                rebind_datetime("fake"),
                rebind_datetime("toggle"),
                lambda: ns.pop("datetime", None) and False,
                rebind_own,
                add_names,
                lambda: True,
                raise_hostile,
                lambda: ns.pop(key, None) and False,
            ]
            trap.reset(actions[self.action_byte % len(actions)], self.when_byte % 4)
            claimed = [standard_datetime, stand_in(), Fake(), wrapper(original)]
            key = Colliding(name)
            in_front(ns, name, key, claimed[self.extra % len(claimed)])
            del claimed
            function = ns[self.target]
            return self.run(lambda: function(*values), output)

        original = ns.get(name)
        return self.in_namespace(module, body)

    def standin(self, module, index):
        ns = vars(module)
        with_key = self.name_byte & 1
        subclass = self.name_byte & 2

        def stand_in_dict():
            # Found anew each time: the hook must hold no reference to the
            # stand-in, which the global's rebinding is to free.
            current = ns.get("datetime")
            return vars(current) if isinstance(current, types.ModuleType) else {}

        def rebind(value):
            def act():
                ns["datetime"] = value()
                return False
            return act

        def fill():
            d = stand_in_dict()
            for i in range(24):
                d["more%d" % i] = None
            return False

        def body():
            values, output = self.arguments(module, index)
            actions = [
                None,
                rebind(lambda: standard_datetime),
                rebind(lambda: stand_in(subclass)),
                rebind(Fake),
                lambda: stand_in_dict().pop("datetime", None) and False,
                lambda: ns.pop("datetime", None) and False,
                fill,
                lambda: True,
                raise_hostile,
            ]
            trap.reset(actions[self.action_byte % len(actions)], self.when_byte % 4)
            module_object = stand_in(subclass, with_type=False)
            if with_key:
                claimed = [standard_datetime.datetime, Fake.datetime][self.extra % 2]
                vars(module_object)[Colliding("datetime")] = claimed
            module_object.datetime = standard_datetime.datetime
            ns["datetime"] = module_object
            del module_object
            function = ns[self.target]
            return self.run(lambda: function(*values), output)

        return self.in_namespace(module, body)

    def year(self, module, index):
        def body():
            values, output = self.arguments(module, index)
            trap.reset()
            function = getattr(module, self.target)
            return self.run(lambda: function(*values), output)

        return self.in_namespace(module, body)

    def timer(self, module, index):
        ns = vars(module)
        raise_at = self.action_byte % 8
        interval = 50e-6 * (1 << self.when_byte % 7)

        def body():
            if self.extra & 1:
                # Python code between the lines, where handlers run.
                ns["extract_datetime_from_line"] = wrapper(ns["extract_datetime_from_line"])
            values, output = self.arguments(module, index)
            function = ns["tallyspan"]
            trap.reset()
            quiet = self.run(lambda: function(*values), output)
            remove(output)
            alarms = Alarms(raise_at)
            _fuzz.save_alarm()
            try:
                signal.signal(signal.SIGALRM, alarms)
                signal.setitimer(signal.ITIMER_REAL, interval, interval)
                loud = self.run(lambda: function(*values), output)
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
                # Disarmed, the handler only returns.
                _fuzz.run_handlers()
                _fuzz.restore_alarm()
                # A signal that a thread of libFuzzer's took as the timer
                # stopped may still be marked for the interpreter, which
                # then runs this handler at its next check, in a later run.
                alarms.over = True
            allowed = loud == quiet
            if raise_at and not allowed:
                (result, _, written), expected = loud, quiet[2]
                # 3.x's repr() runs the signal handlers first: where an
                # exception's message formats a value with it, the handler's
                # exception leaves the interpreter's own exception without
                # its message.
                lost_message = (PY3 and quiet[0][0] == "raises" and
                                result == quiet[0][:2] + ("",) + quiet[0][3:])
                allowed = ((result[:2] == ("raises", "Alarm") or lost_message) and
                           (written is None or (expected or b"").startswith(written)) or
                           stat_signal_fault(result, self.chain, alarms.raised, written))
            if VERBOSE:
                sys.stderr.write("under the timer: %r, %d signals\n" % (loud, alarms.count))
            # Nothing held from the call past the check.
            alarms.raised = self.chain = None
            if not allowed:
                raise AssertionError("under the timer (%s): %r\nwithout: %r\nwith: %r"
                                     % (self.describe(), self.data, quiet, loud))
            return quiet

        return self.in_namespace(module, body)


class Alarms(object):
    """The timer's handler. It acts only while the trap is armed, which is
    only inside the call: run() disarms within the statement that catches
    what the call raised, so the handler never raises outside it."""

    def __init__(self, raise_at):
        self.count = 0
        self.raise_at = raise_at
        self.over = False
        self.raised = None

    def __call__(self, signum, frame):
        if trap.armed and not self.over:
            self.count += 1
            if self.count == self.raise_at:
                self.raised = Alarm("alarm")
                raise self.raised


# Python 3.11's os.stat() (under get_log_created_year's os.path.getctime)
# converts the three times of the result one after the other and asks
# whether one failed only at the end; each conversion's multiplication checks
# for signals. When a second signal comes while the handler's exception from
# the first is pending, the handler runs with that exception set and the
# interpreter raises a SystemError from it in place of the Alarm. That is
# the interpreter's, in either build at random; 3.13 does not do it. A third
# signal in the same call makes a SystemError from that SystemError, and so
# on. Only that outcome is allowed: on 3.11, a SystemError naming the
# handler, from such SystemErrors or straight from this very Alarm (each as
# cause and context), at the year's lines, with no output opened yet.
STAT_FAULT_VERSION = (3, 11)
STAT_FAULT_ENTRIES = [("log.tallyspan.tallyspan", 47),
                      ("log.tallyspan.get_log_created_year", 26)]
STAT_FAULT_MESSAGE = re.compile(
    r"<function %s at 0x[0-9a-f]+> returned a result with an exception set\Z"
    % re.escape("Alarms.__call__"))


def stat_signal_fault(result, chain, raised, written, version=tuple(sys.version_info[:2])):
    if not (version == STAT_FAULT_VERSION and
            result[:2] == ("raises", "SystemError") and
            STAT_FAULT_MESSAGE.match(result[2]) and
            result[3] == STAT_FAULT_ENTRIES and
            raised is not None and written is None):
        return False
    # One link for each signal after the first: os.stat() checks for
    # signals a few times only, so a longer chain is not this fault.
    for _ in range(8):
        cause, context = chain
        if cause is not context or cause is None:
            return False
        if cause is raised:
            return True
        if type(cause) is not SystemError or not STAT_FAULT_MESSAGE.match(str(cause)):
            return False
        chain = (getattr(cause, "__cause__", None), getattr(cause, "__context__", None))
    return False


def check_stat_signal_fault():
    """The allowance is as narrow as it says: the outcome itself passes,
    and each outcome that differs from it in one thing is still a finding."""
    alarm = Alarm("alarm")
    message = ("<function Alarms.__call__ at 0x7f8adbc651c0>"
               " returned a result with an exception set")
    fault = ("raises", "SystemError", message, list(STAT_FAULT_ENTRIES))
    chain = (alarm, alarm)
    version = STAT_FAULT_VERSION
    assert stat_signal_fault(fault, chain, alarm, None, version)
    # A third signal: a SystemError from the SystemError from the alarm.
    middle = SystemError(message)
    middle.__cause__ = middle.__context__ = alarm
    assert stat_signal_fault(fault, (middle, middle), alarm, None, version)
    middle_of_another_kind = ValueError(message)
    middle_of_another_kind.__cause__ = middle_of_another_kind.__context__ = alarm
    middle_with_another_message = SystemError("error return without exception set")
    middle_with_another_message.__cause__ = middle_with_another_message.__context__ = alarm
    middle_from_another_alarm = SystemError(message)
    middle_from_another_alarm.__cause__ = middle_from_another_alarm.__context__ = Alarm("alarm")
    middle_with_another_context = SystemError(message)
    middle_with_another_context.__cause__ = alarm
    too_long = alarm
    for _ in range(9):
        link = SystemError(message)
        link.__cause__ = link.__context__ = too_long
        too_long = link
    other_lines = [("log.tallyspan.tallyspan", 56),
                   ("log.tallyspan.extract_datetime_from_line", 9)]
    near_misses = [
        # Another interpreter.
        (fault, chain, alarm, None, (3, 13)),
        (fault, chain, alarm, None, (2, 7)),
        # Another exception, or another callable, or more in the message.
        (("raises", "ValueError") + fault[2:], chain, alarm, None, version),
        (fault[:2] + (message.replace("Alarms.__call__", "Trap.fire"),) + fault[3:],
         chain, alarm, None, version),
        (fault[:2] + (message + " (again)",) + fault[3:], chain, alarm, None, version),
        # Other lines.
        (fault[:3] + (STAT_FAULT_ENTRIES[:1],), chain, alarm, None, version),
        (fault[:3] + (other_lines,), chain, alarm, None, version),
        # Not from the handler's own exception.
        (fault, (Alarm("alarm"), alarm), alarm, None, version),
        (fault, (alarm, Hostile("from a hostile key")), alarm, None, version),
        (fault, (None, None), None, None, version),
        (fault, (middle_of_another_kind,) * 2, alarm, None, version),
        (fault, (middle_with_another_message,) * 2, alarm, None, version),
        (fault, (middle_from_another_alarm,) * 2, alarm, None, version),
        (fault, (middle_with_another_context,) * 2, alarm, None, version),
        (fault, (middle, alarm), alarm, None, version),
        (fault, (too_long, too_long), alarm, None, version),
        # With output written.
        (fault, chain, alarm, b"", version),
    ]
    for near_miss in near_misses:
        assert not stat_signal_fault(*near_miss), near_miss


check_stat_signal_fault()


def raise_hostile():
    raise Hostile("from a hostile key")


KINDS = ("kwargs", "namespace", "standin", "year", "timer")


def decode(data):
    if len(data) <= SETTINGS or byte_values(data[:1])[0] < HOSTILE:
        return None
    case = Case(data)
    if ONLY_KINDS is not None and case.kind not in ONLY_KINDS.split(","):
        return None
    return case
