"""The module's frame: namespace, function objects, binding and name lookup."""

import ctypes
import datetime
import inspect
import os
import pickle
import pydoc
import sys
import types
import unittest

import support
from support import EDITION, builtins, tallyspan

FUNCTIONS = [
    # (name, parameters, docstring, def line, local names)
    ("extract_datetime_from_line", ("line", "year"), None, 6,
     ("line", "year", "month", "day", "timestamp", "pos", "ts", "hour", "minute", "second",
      "microsecond", "dt", "x")),
    ("get_log_created_year", ("input_file",), "Get year from log file system timestamp\n    ", 22,
     ("input_file", "log_created_time", "log_created_year")),
    ("get_start_time", ("line_iterable", "year"), "Find start time from group of lines\n    ", 31,
     ("line_iterable", "year", "start_datetime", "line")),
    ("tallyspan", ("input_file", "output_file"), None, 44,
     ("input_file", "output_file", "f", "lines", "log_created_year", "start_datetime", "last_dt",
      "out", "line", "dt", "elapsed_seconds")),
]


# The names only one edition's functions have, as (name, the name both have
# for the same attribute): 2.7's func_* spellings.
EDITION_ALIASES = {
    2: [("func_name", "__name__"), ("func_doc", "__doc__"), ("func_globals", "__globals__"),
        ("func_code", "__code__"), ("func_defaults", "__defaults__"),
        ("func_closure", "__closure__")],
    3: [],
}


class NamespaceTest(support.ModuleTestCase):

    def test_namespace(self):
        namespace = vars(tallyspan)
        self.assertEqual(tallyspan.__name__, "log.tallyspan")
        self.assertIsNone(tallyspan.__doc__)
        self.assertIs(namespace["__builtins__"], builtins)
        self.assertIs(namespace["datetime"], datetime)
        self.assertIs(namespace["os"], os)
        self.assertIs(namespace["sys"], sys)
        self.assertEqual(namespace["__test__"], {})

    def test_function_objects(self):
        for name, parameters, doc, def_line, local_names in FUNCTIONS:
            function = getattr(tallyspan, name)
            self.assertEqual((function.__name__, function.__qualname__), (name, name))
            self.assertEqual(function.__module__, "log.tallyspan")
            self.assertEqual(function.__doc__, doc)
            self.assertIs(function.__globals__, vars(tallyspan))
            self.assertIsNone(function.__defaults__)
            self.assertIsNone(function.__closure__)
            for edition, aliases in EDITION_ALIASES.items():
                for alias, dunder_name in aliases:
                    if edition == EDITION:
                        self.assertIs(getattr(function, alias), getattr(function, dunder_name))
                    else:
                        self.assertFalse(hasattr(function, alias), alias)
            if EDITION >= 3:
                self.assertIsNone(function.__kwdefaults__)
            else:
                self.assertFalse(hasattr(function, "__kwdefaults__"))
            code = function.__code__
            self.assertIsInstance(code, types.CodeType)
            self.assertEqual((code.co_name, code.co_filename, code.co_firstlineno),
                             (name, support.SOURCE_FILE, def_line))
            self.assertEqual(code.co_argcount, len(parameters))
            self.assertEqual(code.co_varnames, local_names)
            self.assertEqual(code.co_nlocals, len(local_names))

    def test_docstring_lengths(self):
        self.assertEqual(len(tallyspan.get_log_created_year.__doc__), 44)
        self.assertEqual(len(tallyspan.get_start_time.__doc__), 40)

    @unittest.skipIf(EDITION < 3, "the 2.7 functions take no attributes of their own")
    def test_attributes_of_their_own(self):
        function = tallyspan.get_start_time
        self.addCleanup(setattr, function, "__dict__", {})
        self.assertEqual(vars(function), {})
        function.origin = "set"
        self.assertEqual((function.origin, function.__dict__), ("set", {"origin": "set"}))
        replacement = {"other": 1}
        function.__dict__ = replacement
        self.assertIs(vars(function), replacement)
        self.assertFalse(hasattr(function, "origin"))
        del function.other
        self.assertEqual(replacement, {})
        # As for the interpreter's own functions.
        self.assertRaises(TypeError, setattr, function, "__dict__", [])
        self.assertRaises(TypeError, delattr, function, "__dict__")
        # The attributes of the type stay as they are.
        self.assertRaises(AttributeError, setattr, function, "__name__", "renamed")
        self.assertEqual(function.__name__, "get_start_time")

    def test_help_and_signature_show_the_parameters(self):
        for name, parameters, doc, def_line, local_names in FUNCTIONS:
            function = getattr(tallyspan, name)
            # What help() writes.
            shown = pydoc.plain(pydoc.render_doc(function, "Help on %s:")).splitlines()
            # pydoc names the function's type; 3.14's takes a type with
            # __get__ and no __set__ for a method descriptor, and says so.
            described = "method descriptor " + name if sys.version_info >= (3, 14) else "function"
            self.assertEqual(shown[:3], ["Help on %s in module log.tallyspan:" % described, "",
                                         HELP_HEADING[EDITION](name, parameters)])
            self.assertEqual(shown[3:4], ["    " + doc.strip()] if doc else [])
            if EDITION < 3:
                continue
            signature = inspect.signature(function)
            self.assertEqual(str(signature), "(%s)" % ", ".join(parameters))
            self.assertEqual(
                [(p.kind, p.default) for p in signature.parameters.values()],
                [(inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.empty)]
                * len(parameters))
            self.assertEqual(signature.bind(*parameters).arguments,
                             dict(zip(parameters, parameters)))
            self.assertRaises(TypeError, signature.bind, *parameters[1:])


# help()'s heading line for a function: 2.7's pydoc reads the parameters of
# its own function type only; 3.x's from inspect.signature.
HELP_HEADING = {
    2: lambda name, parameters: "%s(...)" % name,
    3: lambda name, parameters: "%s(%s)" % (name, ", ".join(parameters)),
}


def call_as_handed_over(function, args, kwargs=None):
    """function(*args, **kwargs), the keyword dictionary handed to the
    function's call slot as it is, non-text keys and an empty one included,
    as 2.7's apply() does and 3.x has no call for."""
    if kwargs is None:
        return function(*args)
    call = ctypes.pythonapi.PyObject_Call
    call.restype = ctypes.py_object
    call.argtypes = (ctypes.py_object, ctypes.py_object, ctypes.py_object)
    return call(function, tuple(args), kwargs)


# (function name, positional arguments, keyword arguments or None, message)
BINDING_ERRORS = [
    ("tallyspan", ("a",), None, "tallyspan() takes exactly 2 positional arguments (1 given)"),
    ("tallyspan", (), None, "tallyspan() takes exactly 2 positional arguments (0 given)"),
    ("tallyspan", ("a", "b", "c"), None,
     "tallyspan() takes exactly 2 positional arguments (3 given)"),
    ("get_log_created_year", (), None,
     "get_log_created_year() takes exactly 1 positional argument (0 given)"),
    ("get_log_created_year", ("a", "b"), None,
     "get_log_created_year() takes exactly 1 positional argument (2 given)"),
    ("get_start_time", (), {"year": 1},
     "get_start_time() takes exactly 2 positional arguments (0 given)"),
    ("get_start_time", (), {"line_iterable": []},
     "get_start_time() takes exactly 2 positional arguments (1 given)"),
    ("tallyspan", ("a", "b", "c"), {"input_file": "x"},
     "tallyspan() takes exactly 2 positional arguments (3 given)"),
    ("tallyspan", ("a", "b"), {"output_file": "x"},
     "tallyspan() got multiple values for keyword argument 'output_file'"),
    ("tallyspan", ("a",), {"output_file": "x", "input_file": "y"},
     "tallyspan() got multiple values for keyword argument 'input_file'"),
    ("tallyspan", ("a",), {u"output_file": "x", u"input_file": "y"},
     "tallyspan() got multiple values for keyword argument 'input_file'"),
    ("tallyspan", (), {"input_file": "a", "output_file": "b", "mode": "w"},
     "tallyspan() got an unexpected keyword argument 'mode'"),
    ("tallyspan", (), {"input_file": "a", "output_file": "b", u"mode": "w"},
     "tallyspan() got an unexpected keyword argument 'mode'"),
    ("tallyspan", ("a",), {"outputfile": "b"},
     "tallyspan() takes exactly 2 positional arguments (1 given)"),
    ("tallyspan", ("a", "b"), {1: "c"}, "tallyspan() keywords must be strings"),
    ("tallyspan", ("a",), {1: "c"}, "tallyspan() takes exactly 2 positional arguments (1 given)"),
    ("tallyspan", ("a", "b"), {"input_file": "c"},
     "tallyspan() got multiple values for keyword argument 'input_file'"),
    ("extract_datetime_from_line", ("x", 1), {"m" * 300: 1},
     "extract_datetime_from_line() got an unexpected keyword argument '%s'" % ("m" * 200)),
]


class BindingTest(support.ModuleTestCase):

    def test_binding_errors(self):
        for name, args, kwargs, message in BINDING_ERRORS:
            function = getattr(tallyspan, name)
            def_line = function.__code__.co_firstlineno
            error = self.assertFails(TypeError, [("log.tallyspan." + name, def_line)],
                                     call_as_handed_over, function, args, kwargs)
            self.assertEqual(str(error), message)

    def test_keywords_of_each_kind(self):
        # 2.7 takes byte strings and unicode as keywords, the unicode ones in
        # the default encoding; 3.x takes str only.
        cases = [
            (b"mode", {2: (TypeError, "tallyspan() got an unexpected keyword argument 'mode'"),
                       3: (TypeError, "tallyspan() keywords must be strings")}),
            (b"input_file", {
                2: (TypeError, "tallyspan() got multiple values for keyword argument 'input_file'"),
                3: (TypeError, "tallyspan() keywords must be strings")}),
            (u"\xe9", {2: (UnicodeEncodeError, None),
                       3: (TypeError, u"tallyspan() got an unexpected keyword argument '\xe9'")}),
        ]
        for key, outcomes in cases:
            kind, message = outcomes[EDITION]
            error = self.assertFails(kind, [("log.tallyspan.tallyspan", 44)], call_as_handed_over,
                                     tallyspan.tallyspan, ("a", "b"), {key: 1})
            if message is not None:
                self.assertEqual(error.args, (message,))

    def test_keyword_dictionary_order_decides(self):
        # Both keys are wrong; whichever the dictionary yields first is named.
        keywords = {"input_file": "a", "output_file": "b", "zz": 1, "aa": 2}
        first_extra = [key for key in keywords if key not in ("input_file", "output_file")][0]
        error = self.assertFails(TypeError, [("log.tallyspan.tallyspan", 44)],
                                 tallyspan.tallyspan, **keywords)
        self.assertEqual(str(error),
                         "tallyspan() got an unexpected keyword argument '%s'" % first_extra)

    def test_keywords_bind_as_positionals(self):
        parse = tallyspan.extract_datetime_from_line
        expected = datetime.datetime(2021, 5, 23, 14, 7, 9, 250)
        line = "X0523 14:07:09.000250"
        calls = [
            ((line, 2021), {}),
            ((line,), {"year": 2021}),
            ((), {"year": 2021, "line": line}),
            ((), {u"line": line, u"year": 2021}),
            ((), {"line": line, "year": 2021}),
        ]
        for args, kwargs in calls:
            self.assertEqual(call_as_handed_over(parse, args, kwargs), expected)

    def test_method_binding(self):
        class Lines(list):
            start_time = tallyspan.get_start_time
        lines = Lines(["X0101 01:00:00.0 Solver scaffolding done"])
        self.assertEqual(lines.start_time(2021), datetime.datetime(2021, 1, 1, 1))


class LookupTest(support.ModuleTestCase):

    def test_deleted_name_raises_name_error(self):
        self.patch_namespace(os=support.DELETED)
        error = self.assertFails(NameError, [("log.tallyspan.get_log_created_year", 26)],
                                 tallyspan.get_log_created_year, __file__)
        self.assertEqual(str(error), "name 'os' is not defined")

    def test_builtins_module_is_the_fallback(self):
        builtins.os = os
        self.addCleanup(delattr, builtins, "os")
        # The namespace's __builtins__ entry is not what the lookup uses.
        self.patch_namespace(os=support.DELETED, __builtins__={})
        self.assertEqual(tallyspan.get_log_created_year(__file__),
                         datetime.datetime.fromtimestamp(os.path.getctime(__file__)).year)

    def test_rebinding_a_function_changes_its_callers(self):
        calls = []

        def fake_parse(*args, **kwargs):
            calls.append((args, kwargs))
            return "parsed"
        self.patch_namespace(extract_datetime_from_line=fake_parse)
        self.assertEqual(tallyspan.get_start_time(["  Solver scaffolding done \n"], 7), "parsed")
        self.assertEqual(calls, [(("Solver scaffolding done", 7), {})])

    def test_failures_nest_innermost_first(self):
        entries = [("log.tallyspan.get_start_time", 39),
                   ("log.tallyspan.extract_datetime_from_line", 9)]
        self.assertFails(ValueError, entries, tallyspan.get_start_time,
                         ["Xab01 Solver scaffolding done"], 2021)



class StandardClientsTest(support.ModuleTestCase):
    """pickle, copy and multiprocessing treat the functions as they treat a
    plain module's functions: by reference to log.tallyspan.<name>."""

    NAMES = ["extract_datetime_from_line", "get_log_created_year", "get_start_time",
             "tallyspan"]

    # The edition's picklers, as (module, dumps, loads): 2.7's two modules,
    # 3.x's C one and the Python one behind it.
    PICKLERS = {2: [("pickle", "dumps", "loads"), ("cPickle", "dumps", "loads")],
                3: [("pickle", "dumps", "loads"), ("pickle", "_dumps", "_loads")]}

    def test_pickle_and_copy_by_reference(self):
        import copy
        self.assertEqual(pickle.HIGHEST_PROTOCOL, {2: 2, 3: 5}[EDITION])
        for name in self.NAMES:
            function = getattr(tallyspan, name)
            for module_name, dumps, loads in self.PICKLERS[EDITION]:
                module = __import__(module_name)
                for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                    data = getattr(module, dumps)(function, protocol)
                    self.assertIn(name.encode("ascii"), data)
                    self.assertIs(getattr(module, loads)(data), function)
            self.assertIs(copy.copy(function), function)
            self.assertIs(copy.deepcopy([function])[0], function)
        # Unpickling looks the name up anew; a rebound name cannot be pickled.
        data = pickle.dumps(tallyspan.get_start_time)
        original = tallyspan.get_start_time
        self.patch_namespace(get_start_time=len)
        self.assertIs(pickle.loads(data), len)
        self.assertRaises(pickle.PicklingError, pickle.dumps, original)

    @support.needs_process_semaphore
    def test_multiprocessing_pool(self):
        import multiprocessing
        directory = self.make_directory()
        logs = [self.write_file("run%d.log" % n, b"X0101 00:00:00.0 Solver scaffolding done\n"
                                b"X0101 00:00:%02d.5 Iteration\n" % n, directory) for n in range(6)]
        outputs = [path + ".out" for path in logs]
        pool = multiprocessing.Pool(3)
        self.addCleanup(pool.terminate)
        self.assertEqual(pool.map(tallyspan.get_log_created_year, logs),
                         [tallyspan.get_log_created_year(path) for path in logs])
        pending = [pool.apply_async(tallyspan.tallyspan, (path, output))
                   for path, output in zip(logs, outputs)]
        self.assertEqual([result.get(60) for result in pending], [None] * len(logs))
        for n, output in enumerate(outputs):
            with open(output) as f:
                self.assertEqual(f.read(), "%d.000005\n" % n)


if __name__ == "__main__":
    support.main()
