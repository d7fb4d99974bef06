"""The initialisation, each case in a fresh interpreter."""

import ast
import os
import shutil
import sys
import textwrap

import support

# Runs in the child: reports the outcome of an import as a Python literal.
REPORT = r'''
def attempt(statement):
    try:
        exec(statement, dict(globals()))
    except BaseException:
        kind, value, tb = sys.exc_info()
        return (kind.__name__, str(value), module_entries(tb))
    return "ok"
'''


def run_child(code, python_flags=(), env=None, path=None):
    environment = dict(env or {})
    if path is not None:
        environment["PYTHONPATH"] = path
    status, out, err = support.run_python(support.child_code(REPORT + textwrap.dedent(code)),
                                          python_flags=python_flags, env=environment)
    if status != 0:
        raise AssertionError("child failed (%d):\n%s" % (status, err))
    return ast.literal_eval(out.strip()), err


class FailedInitialisationTest(support.ModuleTestCase):

    def test_without_site_exit_is_missing(self):
        result, _ = run_child('''
            first = attempt("import log.tallyspan")
            again = attempt("import log.tallyspan")
            print(repr((first, again, "log.tallyspan" in sys.modules)))
        ''', python_flags=["-S"])
        failure = ("NameError", "name 'exit' is not defined", [("init log.tallyspan", 71)])
        # The half-built module is gone, so the second import fails again
        # instead of handing it back.
        self.assertEqual(result, (failure, failure, False))

    def test_missing_builtins_and_failing_imports(self):
        cases = [
            ("del __builtin__.open", ("NameError", "name 'open' is not defined", 45)),
            ("del __builtin__.__import__",
             ("AttributeError", "'module' object has no attribute '__import__'", 2)),
            ("fail_import('datetime')", ("ImportError", "no datetime", 2)),
            ("fail_import('os')", ("ImportError", "no os", 3)),
            ("fail_import('sys')", ("ImportError", "no sys", 4)),
        ]
        for setup, (kind, message, line) in cases:
            result, _ = run_child('''
                import __builtin__
                real_import = __builtin__.__import__
                def fail_import(failing):
                    def hook(name, *rest):
                        if name == failing:
                            raise ImportError("no " + name)
                        return real_import(name, *rest)
                    __builtin__.__import__ = hook
                import imp, log
                module_file = imp.find_module("tallyspan", log.__path__)[1]
                %s
                # The loader itself, as the import statement needs __import__.
                first = attempt("imp.load_dynamic('log.tallyspan', module_file)")
                __builtin__.__import__ = real_import
                __builtin__.open = open = file
                second = attempt("import log.tallyspan")
                print(repr((first, second)))
            ''' % setup)
            self.assertEqual((setup, result),
                             (setup, ((kind, message, [("init log.tallyspan", line)]), "ok")))

    def test_escaped_functions_keep_their_namespace(self):
        # The import hook sees the module's namespace as its globals and
        # spoils __name__, so the initialisation fails at its
        # `__name__ == "__main__"` test, after the functions exist; the
        # comparison takes them from the namespace as they escape.
        result, _ = run_child('''
            import __builtin__, gc
            real_import = __builtin__.__import__
            escaped = {}
            class BadName(object):
                def __init__(self, namespace):
                    self.namespace = namespace
                def __eq__(self, other):
                    escaped.update(self.namespace)
                    raise KeyError("name")
            def hook(name, globals=None, *rest):
                if name == "sys" and globals and "datetime" in globals:
                    globals["__name__"] = BadName(globals)
                return real_import(name, globals, *rest)
            __builtin__.__import__ = hook
            first = attempt("import log.tallyspan")
            __builtin__.__import__ = real_import
            gc.collect()
            # A dead module's namespace holds None for every name; the
            # functions still reach it, and fail cleanly.
            late_parse = attempt(
                "escaped['extract_datetime_from_line']('X0102 03:04:05.6', 2020)")
            late_start = escaped["get_start_time"]([], 2020)
            import log.tallyspan
            print(repr((first, late_parse, late_start,
                        log.tallyspan.get_start_time is escaped["get_start_time"])))
        ''')
        self.assertEqual(result, (
            ("KeyError", "'name'", [("init log.tallyspan", 68)]),
            ("AttributeError", "'NoneType' object has no attribute 'datetime'",
             [("log.tallyspan.extract_datetime_from_line", 18)]),
            None, False))


class ImportNamesTest(support.ModuleTestCase):

    def test_imported_as_a_top_level_module(self):
        package_dir = os.path.join(os.environ["PYTHONPATH"].split(os.pathsep)[0], "log")
        result, _ = run_child('''
            import tallyspan, os, datetime
            try:
                tallyspan.tallyspan()
            except TypeError:
                names = module_entries(sys.exc_info()[2])
            print(repr((tallyspan.__name__, tallyspan.tallyspan.__module__, names,
                        tallyspan.os is os, tallyspan.datetime is datetime)))
        ''', path=package_dir)
        self.assertEqual(result, ("tallyspan", "log.tallyspan", [("log.tallyspan.tallyspan", 44)],
                                  True, True))

    def test_package_module_shadows_a_standard_one(self):
        build_package = os.path.join(os.environ["PYTHONPATH"].split(os.pathsep)[0], "log")
        root = self.make_directory()
        package = os.path.join(root, "log")
        shutil.copytree(build_package, package)
        self.write_file("datetime.py", b"MARK = 'package datetime'\n", package)
        result, _ = run_child('''
            import log.tallyspan
            print(repr(log.tallyspan.datetime.MARK))
        ''', path=root)
        self.assertEqual(result, "package datetime")


class VersionCheckTest(support.ModuleTestCase):

    def run_fake(self, version, flags=()):
        command = [os.environ["FAKE_VERSION_PYTHON"]] + list(flags) + [
            "-c", support.child_code(REPORT + "print(repr(attempt('import log.tallyspan')))")]
        status, out, err = support.run(command, env={"FAKE_PYTHON_VERSION": version})
        self.assertEqual(status, 0, err)
        return ast.literal_eval(out.strip()), err

    def test_versions(self):
        message = ("compiletime version 2.7 of module 'log.tallyspan' does not match "
                   "runtime version %s")
        for version, warned in [("2.7.18 (x)", None), ("2x7.0", None), ("3.7.1", "3.7"),
                                ("2.6.9", "2.6"), ("2.", "2.")]:
            result, err = self.run_fake(version)
            self.assertEqual(result, "ok")
            if warned is None:
                self.assertNotIn("RuntimeWarning", err)
            else:
                self.assertIn("RuntimeWarning: " + message % warned, err)

    def test_warning_as_error(self):
        result, _ = self.run_fake("3.7.1", ["-W", "error"])
        self.assertEqual(result, ("RuntimeWarning", "compiletime version 2.7 of module "
                                  "'log.tallyspan' does not match runtime version 3.7", []))


if __name__ == "__main__":
    support.main()
