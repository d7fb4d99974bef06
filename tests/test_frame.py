"""The module's frame: namespace, function objects, binding and name lookup."""

import __builtin__
import datetime
import os
import sys
import types

import support
from support import tallyspan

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


class NamespaceTest(support.ModuleTestCase):

    def test_namespace(self):
        namespace = vars(tallyspan)
        self.assertEqual(tallyspan.__name__, "log.tallyspan")
        self.assertIsNone(tallyspan.__doc__)
        self.assertIs(namespace["__builtins__"], __builtin__)
        self.assertIs(namespace["datetime"], datetime)
        self.assertIs(namespace["os"], os)
        self.assertIs(namespace["sys"], sys)
        self.assertEqual(namespace["__test__"], {})

    def test_function_objects(self):
        for name, parameters, doc, def_line, local_names in FUNCTIONS:
            function = getattr(tallyspan, name)
            self.assertEqual((function.__name__, function.func_name, function.__qualname__),
                             (name, name, name))
            self.assertEqual(function.__module__, "log.tallyspan")
            self.assertEqual((function.__doc__, function.func_doc), (doc, doc))
            self.assertIs(function.__globals__, vars(tallyspan))
            self.assertIs(function.func_globals, vars(tallyspan))
            self.assertIs(function.__code__, function.func_code)
            self.assertIsNone(function.__defaults__)
            self.assertIsNone(function.__closure__)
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
    ("extract_datetime_from_line", ("x", 1), {"m" * 300: 1},
     "extract_datetime_from_line() got an unexpected keyword argument '%s'" % ("m" * 200)),
]


class BindingTest(support.ModuleTestCase):

    def test_binding_errors(self):
        for name, args, kwargs, message in BINDING_ERRORS:
            function = getattr(tallyspan, name)
            def_line = function.__code__.co_firstlineno
            # apply() hands the dictionary over as it is, integer keys included.
            call = (function, args) if kwargs is None else (function, args, kwargs)
            error = self.assertFails(TypeError, [("log.tallyspan." + name, def_line)],
                                     apply, *call)
            self.assertEqual(str(error), message)

    def test_keyword_dictionary_order_decides(self):
        # Both keys are wrong; whichever the dictionary yields first is named.
        keywords = {"input_file": "a", "output_file": "b", "zz": 1, "aa": 2}
        first_extra = [key for key in keywords if key not in ("input_file", "output_file")][0]
        error = self.assertFails(TypeError, [("log.tallyspan.tallyspan", 44)],
                                 tallyspan.tallyspan, **keywords)
        self.assertEqual(str(error),
                         "tallyspan() got an unexpected keyword argument '%s'" % first_extra)

    def test_unencodable_unicode_keyword_fails(self):
        self.assertFails(UnicodeError, [("log.tallyspan.tallyspan", 44)], tallyspan.tallyspan,
                         "a", "b", **{u"\xe9": 1})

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
            # apply() hands an empty dictionary over as it is.
            self.assertEqual(apply(parse, args, kwargs), expected)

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
        __builtin__.os = os
        self.addCleanup(delattr, __builtin__, "os")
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

    def test_pickle_and_copy_by_reference(self):
        import copy
        import cPickle
        import pickle
        for name in self.NAMES:
            function = getattr(tallyspan, name)
            for module in (pickle, cPickle):
                for protocol in (0, 1, 2):
                    data = module.dumps(function, protocol)
                    self.assertIs(module.loads(data), function)
            self.assertIs(copy.copy(function), function)
            self.assertIs(copy.deepcopy([function])[0], function)
        # Unpickling looks the name up anew; a rebound name cannot be pickled.
        data = pickle.dumps(tallyspan.get_start_time)
        original = tallyspan.get_start_time
        self.patch_namespace(get_start_time=len)
        self.assertIs(pickle.loads(data), len)
        self.assertRaises(pickle.PicklingError, pickle.dumps, original)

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
