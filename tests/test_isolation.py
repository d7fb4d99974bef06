"""The module isolated: in subinterpreters, after the interpreter has been
finalised and initialised again, loaded twice from one module file, and
imported again. Each case runs in a fresh process, where a crash is a
failure of its own."""

import os
import sys
import textwrap
import unittest

import support
from support import EDITION

# What a module gives in the interpreter that imports it: run in each
# interpreter (main, subinterpreters, each round of an embedding program),
# it prints one line, "RESULT <kind> <repr>", which must be the same
# everywhere. INTERPRETER_KIND and ROUND are set by whoever runs it; LOG and
# OUTPUT come from the environment.
PROBE = textwrap.dedent(r'''
    import os, sys, traceback
    REFS = getattr(sys, "gettotalrefcount", lambda: None)()
    import datetime
    import log.tallyspan as t
    log_file = os.environ["TALLYSPAN_PROBE_LOG"]
    output = "%s.%s" % (os.environ["TALLYSPAN_PROBE_OUTPUT"], INTERPRETER_KIND)

    def entries(call, *args):
        try:
            call(*args)
        except Exception:
            kind, value, tb = sys.exc_info()
            return (kind.__name__, str(value),
                    [(entry[2], entry[1]) for entry in traceback.extract_tb(tb)
                     if entry[0] == "log\\tallyspan.py"])
        return None

    functions = [t.extract_datetime_from_line, t.get_log_created_year, t.get_start_time,
                 t.tallyspan]
    t.tallyspan(log_file, output)
    with open(output) as f:
        converted = f.read()
    os.remove(output)
    expected_year = datetime.datetime.fromtimestamp(os.path.getctime(log_file)).year
    results = (
        all(function.__globals__ is vars(t) for function in functions),
        t.datetime is sys.modules.get("datetime"), t.os is sys.modules.get("os"),
        t.get_log_created_year(log_file) == expected_year,
        str(t.extract_datetime_from_line(b"X0102 03:04:05.6", 2020)),
        converted,
        entries(t.tallyspan, "a"),
        entries(t.extract_datetime_from_line, b"X01", 2020),
        entries(t.tallyspan, log_file + ".missing", output),
    )
    print("RESULT %s %r" % (INTERPRETER_KIND, results))
    if REFS is not None:
        print("REFS %s %d %d" % (INTERPRETER_KIND, ROUND, REFS))
    sys.stdout.flush()
''')

# The same steps without the module, for the interpreter's own growth from
# round to round.
BASELINE = textwrap.dedent(r'''
    import os, sys
    REFS = getattr(sys, "gettotalrefcount", lambda: None)()
    import datetime
    datetime.datetime.fromtimestamp(os.path.getctime(os.environ["TALLYSPAN_PROBE_LOG"]))
    print("RESULT %s %r" % (INTERPRETER_KIND, ()))
    if REFS is not None:
        print("REFS %s %d %d" % (INTERPRETER_KIND, ROUND, REFS))
    sys.stdout.flush()
''')

LOG = (b"X1231 23:59:50.0 Solver scaffolding done\n"
       b"X1231 23:59:59.5 Iteration 1\nX0101 00:00:01.25 Iteration 2\n")


def subinterpreter_kinds():
    """The kinds of subinterpreter that Python code can make here, and how:
    (kind, make, run, destroy) with make() giving an id, run(id, code) and
    destroy(id)."""
    try:
        import _interpreters  # 3.13 and later
    except ImportError:
        try:
            import _xxsubinterpreters as _interpreters
        except ImportError:
            return []
        run, destroy = _interpreters.run_string, _interpreters.destroy
        if sys.version_info[:2] < (3, 12):
            return [("legacy", _interpreters.create, run, destroy)]
        return [("legacy", lambda: _interpreters.create(isolated=False), run, destroy),
                ("isolated", lambda: _interpreters.create(isolated=True), run, destroy)]
    run = getattr(_interpreters, "exec")  # a keyword of 2.7, which reads this file too
    return [(kind, lambda kind=kind: _interpreters.create(kind), run, _interpreters.destroy)
            for kind in ("legacy", "isolated")]


def embedding_kinds():
    """The interpreters an embedding program runs the module in: the main
    one, and on 3.x subinterpreters of each kind. (2.7's subinterpreters
    share one copy of a module's namespace, which is how 2.7 has always run
    its extension modules there.)"""
    kinds = ["main"]
    if EDITION == 3:
        kinds.append("legacy")
        if sys.version_info[:2] >= (3, 12):
            kinds.append("isolated")
    return kinds


def results_of(out):
    """The RESULT lines of a run, as (kind, text), and its REFS lines as
    (kind, round, total)."""
    results, refs = [], []
    for line in support.text(out).splitlines():
        if line.startswith("RESULT "):
            results.append(tuple(line.split(" ", 2)[1:]))
        elif line.startswith("REFS "):
            kind, round_number, total = line.split()[1:]
            refs.append((kind, int(round_number), int(total)))
    return results, refs


class IsolationTestCase(support.ModuleTestCase):

    def setUp(self):
        directory = self.make_directory()
        self.environment = {
            "TALLYSPAN_PROBE_LOG": self.write_file("run.log", LOG, directory),
            "TALLYSPAN_PROBE_OUTPUT": os.path.join(directory, "out"),
        }

    def run_child(self, code):
        status, out, err = support.run_python(support.child_code(code), env=self.environment)
        self.assertEqual((status, support.text(err)), (0, ""))
        return support.literal_output(out)


class SubinterpreterTest(IsolationTestCase):

    @unittest.skipUnless(subinterpreter_kinds(), "this interpreter makes no subinterpreters "
                         "from Python code")
    def test_each_subinterpreter_has_a_module_of_its_own(self):
        # The module is imported in the main interpreter first, so that a
        # subinterpreter's import could reuse what that one made.
        status, out, err = support.run_python(textwrap.dedent('''
            import sys
            sys.path.insert(0, %r)
            from test_isolation import PROBE, subinterpreter_kinds
            exec("INTERPRETER_KIND = 'main'\\nROUND = 1\\n" + PROBE)
            for kind, make, run, destroy in subinterpreter_kinds():
                interpreter = make()
                failure = run(interpreter, "INTERPRETER_KIND = %%r\\nROUND = 1\\n" %% kind + PROBE)
                if failure is not None:
                    print("RESULT %%s %%r" %% (kind, failure))
                destroy(interpreter)
        ''' % os.path.dirname(os.path.abspath(__file__))), env=self.environment)
        self.assertEqual((status, support.text(err)), (0, ""))
        results, _ = results_of(out)
        kinds = ["main"] + [kind for kind, _, _, _ in subinterpreter_kinds()]
        main_result = results[0][1]
        self.assertEqual(results, [(kind, main_result) for kind in kinds])
        self.assertTrue(main_result.startswith("(True, True, True, True, "), main_result)

    @unittest.skipUnless("isolated" in [kind for kind, _, _, _ in subinterpreter_kinds()],
                         "this interpreter makes no subinterpreters with a lock of their own "
                         "(3.12 and later)")
    def test_isolated_subinterpreters_on_threads_while_the_main_one_changes_a_namespace(self):
        # Subinterpreters with locks of their own call the module on threads
        # while the main interpreter keeps changing the module's namespace,
        # which its dictionary watcher watches. Each call gets its value;
        # under ThreadSanitizer (tools/sanitize --thread), no state is
        # touched both by them and by the main interpreter's watcher.
        result = self.run_child('''
            import sys, threading
            sys.path.insert(0, %r)
            from test_isolation import subinterpreter_kinds
            import log.tallyspan as t
            make, run, destroy = [found[1:] for found in subinterpreter_kinds()
                                  if found[0] == "isolated"][0]
            # The first call notes the namespace, which the watcher then watches.
            line = b"X0102 03:04:05.6"
            expected = str(t.extract_datetime_from_line(line, 2020))
            code = """if 1:
                import log.tallyspan as t
                wrong = [value for value in
                         (str(t.extract_datetime_from_line(%%r, 2020)) for _ in range(1000))
                         if value != %%r]
                assert not wrong, wrong[:3]
            """ %% (line, expected)
            interpreters = [make() for _ in range(3)]
            failures = []

            def calls(interpreter):
                try:
                    failure = run(interpreter, code)
                except Exception as error:  # 3.12 raises what 3.13 returns
                    failure = error
                failures.append(None if failure is None else repr(failure))

            # Rounds of threads, each round a new chance for a race to show.
            main_values, changes = set(), 0
            for _ in range(6):
                threads = [threading.Thread(target=calls, args=(interpreter,))
                           for interpreter in interpreters]
                for thread in threads:
                    thread.start()
                while any(thread.is_alive() for thread in threads):
                    changes += 1
                    t.changed_by_the_test = changes
                    main_values.add(str(t.extract_datetime_from_line(line, 2020)))
                for thread in threads:
                    thread.join()
            for interpreter in interpreters:
                destroy(interpreter)
            print(repr((failures, sorted(main_values), expected)))
        ''' % os.path.dirname(os.path.abspath(__file__)))
        self.assertEqual(result, ([None] * 18, [result[2]], result[2]))


class ReinitialisationTest(IsolationTestCase):
    """Ten rounds of initialise, import and use, finalise, in a program that
    embeds the interpreter; where it has them, subinterpreters in each."""

    ROUNDS = 10

    def run_rounds(self, script, kinds=None):
        """The RESULT and REFS lines of ROUNDS rounds of script, in the
        main interpreter and in subinterpreters of each of kinds (all that
        the interpreter has, by default)."""
        kinds = kinds or embedding_kinds()
        program = os.environ["EMBED_ROUNDS_DEBUG" if hasattr(sys, "gettotalrefcount")
                             else "EMBED_ROUNDS"]
        script_file = self.write_file("probe.py", script.encode("ascii"))
        environment = dict(self.environment, PYTHONPATH=os.environ["PYTHONPATH"])
        status, out, err = support.run([program, str(self.ROUNDS), script_file] + kinds[1:],
                                       env=environment)
        self.assertEqual((status, support.text(err)), (0, ""))
        return results_of(out)

    def test_rounds_give_the_same_results(self):
        kinds = embedding_kinds()
        results, _ = self.run_rounds(PROBE, kinds)
        self.assertEqual(len(results), self.ROUNDS * len(kinds))
        main_result = results[0][1]
        self.assertTrue(main_result.startswith("(True, True, True, True, "), main_result)
        self.assertEqual(results, [(kind, main_result) for _ in range(self.ROUNDS) for kind in kinds])
        # (Under a debug interpreter, leaks.py measures the same rounds'
        # references.)


class LoadedTwiceTest(IsolationTestCase):

    def test_each_load_keeps_its_own_builtins(self):
        # A second package whose module file is a link to the same one: the
        # interpreter initialises it again, with a stand-in open in the
        # builtins then.
        result = self.run_child('''
            import os, sys
            builtins = __import__(%r)
            import log.tallyspan
            root = %r
            os.mkdir(os.path.join(root, "other"))
            open(os.path.join(root, "other", "__init__.py"), "w").close()
            module_file = log.tallyspan.__file__
            os.symlink(module_file, os.path.join(root, "other", os.path.basename(module_file)))
            sys.path.insert(0, root)
            real_open = builtins.open
            opened = []
            def stand_in(name, mode):
                opened.append(mode)
                return real_open(name, mode)
            builtins.open = stand_in
            import other.tallyspan
            builtins.open = real_open
            log_file = os.environ["TALLYSPAN_PROBE_LOG"]
            output = os.environ["TALLYSPAN_PROBE_OUTPUT"]
            log.tallyspan.tallyspan(log_file, output)
            first = list(opened)
            other.tallyspan.tallyspan(log_file, output)
            print(repr((other.tallyspan is log.tallyspan, first, len(opened),
                        other.tallyspan.tallyspan.__globals__ is vars(other.tallyspan),
                        log.tallyspan.tallyspan.__globals__ is vars(log.tallyspan))))
        ''' % (support.BUILTINS_NAME, self.make_directory()))
        self.assertEqual(result, (False, [], 2, True, True))


def has_interpreter_pool():
    try:
        from concurrent.futures import InterpreterPoolExecutor  # noqa: F401  (3.14 and later)
    except ImportError:
        return False
    return True


class InterpreterPoolTest(IsolationTestCase):

    @unittest.skipUnless(has_interpreter_pool(), "this interpreter has no "
                         "concurrent.futures.InterpreterPoolExecutor (3.14 and later)")
    def test_a_directory_of_logs_converted_in_an_interpreter_pool(self):
        # The README's recipe, against a serial run of the same logs: the
        # same files, and the same failure for the log without a start line.
        directory = self.make_directory()
        for number in range(8):
            lines = [b"X0101 00:00:00.0 Solver scaffolding done\n"] if number != 5 else []
            lines += [b"X0101 00:00:%02d.%d Iteration %d\n" % (second, number, second)
                      for second in range(1, 10 + number)]
            self.write_file("run%d.log" % number, b"".join(lines), directory)
        result = self.run_child('''
            import concurrent.futures, glob, os
            import log.tallyspan as ts
            inputs = sorted(glob.glob(os.path.join(%r, "*.log")))

            def outcomes(suffix, convert):
                outputs = [name[:-len(".log")] + suffix for name in inputs]
                failures = convert(inputs, outputs)
                texts = []
                for name in outputs:
                    # None for the log whose conversion stops before its output.
                    if os.path.exists(name):
                        with open(name) as f:
                            texts.append(f.read())
                    else:
                        texts.append(None)
                return failures, texts

            def serially(inputs, outputs):
                failures = []
                for name, output in zip(inputs, outputs):
                    try:
                        ts.tallyspan(name, output)
                    except Exception as error:
                        failures.append((os.path.basename(name), repr(error)))
                return failures

            def in_pool(inputs, outputs):
                failures = []
                with concurrent.futures.InterpreterPoolExecutor(4) as executor:
                    futures = [executor.submit(ts.tallyspan, name, output)
                               for name, output in zip(inputs, outputs)]
                    for name, future in zip(inputs, futures):
                        if future.exception() is not None:
                            failures.append((os.path.basename(name), repr(future.exception())))
                return failures

            serial = outcomes(".serial", serially)
            pooled = outcomes(".pooled", in_pool)
            print(repr((serial == pooled, serial[0], len(serial[1]))))
        ''' % directory)
        self.assertEqual(result, (True, [("run5.log", "AssertionError('Start time not found')")], 8))


class ReimportTest(IsolationTestCase):

    def test_a_new_import_uses_its_own_namespace(self):
        result = self.run_child('''
            import os, sys
            import log.tallyspan as first
            del sys.modules["log.tallyspan"]
            import log.tallyspan as second
            del vars(second)["os"]
            try:
                second.get_log_created_year(os.environ["TALLYSPAN_PROBE_LOG"])
                second_error = None
            except NameError as error:
                second_error = str(error)
            first_year = first.get_log_created_year(os.environ["TALLYSPAN_PROBE_LOG"])
            print(repr((second is first, second.tallyspan is first.tallyspan,
                        second.tallyspan.__globals__ is vars(second), second_error,
                        isinstance(first_year, int))))
        ''')
        # 3.x makes the module anew, with functions in its own namespace.
        # 2.7 hands out a new module whose namespace is a copy of the
        # first one's, holding the first module's functions, which keep
        # using the first namespace: deleting a name from the copy changes
        # nothing for them.
        self.assertEqual(result, {
            2: (False, True, False, None, True),
            3: (False, False, True, "name 'os' is not defined", True),
        }[EDITION])


if __name__ == "__main__":
    support.main()
