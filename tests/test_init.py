"""The initialisation, each case in a fresh interpreter."""

import ast
import os
import shutil
import sys
import textwrap

import support
from support import EDITION

# Runs in the child: reports the outcome of an import as a Python literal.
REPORT = r'''
builtins = __import__(%r)
def attempt(statement):
    try:
        exec(statement, dict(globals()))
    except BaseException:
        kind, value, tb = sys.exc_info()
        return (kind.__name__, str(value), module_entries(tb))
    return "ok"
''' % support.BUILTINS_NAME

# Runs in the child: finds the module's file, and (the statement) runs its
# initialisation without the import statement, which needs __import__.
LOAD_DIRECTLY = {
    2: ("import imp, log\n"
        "module_file = imp.find_module('tallyspan', log.__path__)[1]\n",
        "imp.load_dynamic('log.tallyspan', module_file)"),
    # The debug interpreter's loader checks the codec that encodes the
    # module's name through the registry, which imports it on first use.
    # The loader creates the module, then executes it.
    3: ("import codecs, importlib.util\n"
        "found = importlib.util.find_spec('log.tallyspan')\n"
        "codecs.lookup('ascii')\n",
        "found.loader.exec_module(importlib.util.module_from_spec(found))"),
}[EDITION]


def run_child(code, python_flags=(), env=None, path=None):
    environment = dict(env or {})
    if path is not None:
        environment["PYTHONPATH"] = path
    status, out, err = support.run_python(support.child_code(REPORT + textwrap.dedent(code)),
                                          python_flags=python_flags, env=environment)
    if status != 0:
        raise AssertionError("child failed (%d):\n%s" % (status, err))
    return ast.literal_eval(out.decode("ascii").strip()), err.decode("utf-8")


class FailedInitialisationTest(support.ModuleTestCase):

    def test_without_site_exit_is_missing(self):
        result, _ = run_child('''
            first = attempt("import log.tallyspan")
            again = attempt("import log.tallyspan")
            print(repr((first, again, "log.tallyspan" in sys.modules,
                        hasattr(sys.modules["log"], "tallyspan"))))
        ''', python_flags=["-S"])
        failure = ("NameError", "name 'exit' is not defined", [("init log.tallyspan", 71)])
        # The half-built module is gone, so the second import fails again
        # instead of handing it back.
        self.assertEqual(result, (failure, failure, False, False))

    def test_missing_builtins_and_failing_imports(self):
        cases = [
            ("del builtins.open", ("NameError", "name 'open' is not defined", 45)),
            ("del builtins.__import__",
             ("AttributeError", {2: "'module' object has no attribute '__import__'",
                                 3: "module 'builtins' has no attribute '__import__'"}[EDITION],
              2)),
            ("fail_import('datetime')", ("ImportError", "no datetime", 2)),
            ("fail_import('os')", ("ImportError", "no os", 3)),
            ("fail_import('sys')", ("ImportError", "no sys", 4)),
        ]
        for setup, (kind, message, line) in cases:
            result, _ = run_child('''
                real_import = builtins.__import__
                real_open = builtins.open
                # Fails the module's own import of a name only: on 3.x
                # datetime imports sys too.
                def fail_import(failing):
                    def hook(name, globals=None, *rest, **keywords):
                        if name == failing and (globals or {}).get("__name__") == "log.tallyspan":
                            raise ImportError("no " + name)
                        return real_import(name, globals, *rest, **keywords)
                    builtins.__import__ = hook
                %s
                %s
                first = attempt(%r)
                registered = "log.tallyspan" in sys.modules
                builtins.__import__ = real_import
                builtins.open = real_open
                second = attempt("import log.tallyspan")
                print(repr((first, registered, second)))
            ''' % (LOAD_DIRECTLY[0].replace("\n", "\n                "), setup,
                   LOAD_DIRECTLY[1]))
            self.assertEqual((setup, result),
                             (setup, ((kind, message, [("init log.tallyspan", line)]), False,
                                      "ok")))

    def test_escaped_functions_keep_their_namespace(self):
        # The import hook sees the module's namespace as its globals and
        # spoils __name__, so the initialisation fails at its
        # `__name__ == "__main__"` test, after the functions exist; the
        # comparison takes them from the namespace as they escape.
        result, _ = run_child('''
            import gc
            real_import = builtins.__import__
            escaped = {}
            class BadName(object):
                def __init__(self, namespace):
                    self.namespace = namespace
                def __eq__(self, other):
                    escaped.update(self.namespace)
                    raise KeyError("name")
            def hook(name, globals=None, *rest, **keywords):
                if name == "sys" and globals and "datetime" in globals:
                    globals["__name__"] = BadName(globals)
                return real_import(name, globals, *rest, **keywords)
            builtins.__import__ = hook
            first = attempt("import log.tallyspan")
            builtins.__import__ = real_import
            gc.collect()
            # The functions still reach the dead module's namespace.
            import datetime
            late_parse = attempt(
                "assert escaped['extract_datetime_from_line']('X0102 03:04:05.6', 2020) == "
                "datetime.datetime(2020, 1, 2, 3, 4, 5, 6)")
            late_start = escaped["get_start_time"]([], 2020)
            import log.tallyspan
            print(repr((first, late_parse, late_start,
                        log.tallyspan.get_start_time is escaped["get_start_time"])))
        ''')
        # A dead module's namespace holds None for every name on 2.7, and
        # keeps its names on 3.x, whose modules leave their namespace alone
        # when they go: the parse fails cleanly, or works.
        late_parse = {2: ("AttributeError", "'NoneType' object has no attribute 'datetime'",
                          [("log.tallyspan.extract_datetime_from_line", 18)]),
                      3: "ok"}[EDITION]
        self.assertEqual(result, (("KeyError", "'name'", [("init log.tallyspan", 68)]),
                                  late_parse, None, False))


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
            imported = log.tallyspan.datetime
            print(repr((getattr(imported, "MARK", None), imported.__name__)))
        ''', path=root)
        # 2.7 imports relative to the package first; 3.x imports absolutely.
        self.assertEqual(result, {2: ("package datetime", "log.datetime"),
                                  3: (None, "datetime")}[EDITION])


class VersionCheckTest(support.ModuleTestCase):

    def run_fake(self, version, flags=()):
        command = [os.environ["FAKE_VERSION_PYTHON"]] + list(flags) + [
            "-c", support.child_code(REPORT + "print(repr(attempt('import log.tallyspan')))")]
        status, out, err = support.run(command, env={"FAKE_PYTHON_VERSION": version})
        self.assertEqual(status, 0, err)
        return ast.literal_eval(out.decode("ascii").strip()), err.decode("utf-8")

    def test_versions(self):
        for version, warned in VERSIONS[EDITION]:
            result, err = self.run_fake(version)
            self.assertEqual((version, result), (version, "ok"))
            if warned is None:
                self.assertNotIn("RuntimeWarning", err)
            else:
                self.assertIn("RuntimeWarning: " + VERSION_MESSAGE % warned, err)

    def test_warning_as_error(self):
        version, warned = VERSIONS[EDITION][-1]
        result, _ = self.run_fake(version, ["-W", "error"])
        self.assertEqual(result, ("RuntimeWarning", VERSION_MESSAGE % warned, []))


BUILT_FOR = "%d.%d" % sys.version_info[:2]
VERSION_MESSAGE = ("compiletime version " + BUILT_FOR + " of module 'log.tallyspan' does not "
                   "match runtime version %s")
MAJOR, MINOR = sys.version_info[:2]
# (the running interpreter's version, the version the warning names or None
# for no warning), the last one warned. 2.7 compares the version's first and
# third characters, as the interpreter's own modules do; 3.x the major and
# minor version, whose minor may differ in its second digit only, or be a
# prefix of the other.
VERSIONS = {
    2: [("2.7.18 (x)", None), ("2x7.0", None), ("2.6.9", "2.6"), ("2.", "2."), ("3.7.1", "3.7")],
    3: [(BUILT_FOR + ".4 (main, Mar 13 2023, 10:26:41) [GCC 12.2.0]", None), (BUILT_FOR, None),
        (BUILT_FOR + ".0rc1+", None),
        ("%d.%d.1" % (MAJOR, MINOR - 1), "%d.%d" % (MAJOR, MINOR - 1)),
        ("%d.%d.0" % (MAJOR, MINOR // 10), "%d.%d" % (MAJOR, MINOR // 10)),
        (BUILT_FOR + "1.0", BUILT_FOR + "1"),
        ("2.7.18", "2.7"), ("%d.%d.0" % (MAJOR + 1, MINOR), "%d.%d" % (MAJOR + 1, MINOR)),
        ("%d.%d.0" % (MAJOR, MINOR + 2), "%d.%d" % (MAJOR, MINOR + 2))],
}


if __name__ == "__main__":
    support.main()
