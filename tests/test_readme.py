"""The README's snippets, run as written, from the top of a fresh copy of this
tree, in a plain environment with a home of its own.

What installs system-wide lands in a staging root that looks like a fresh
Debian 12's /usr/local: `cmake --install` under DESTDIR, pip under its root
option, both given through the environment, so that the commands stay as a
user types them. The snippet for another prefix gets a prefix in a
temporary directory. Each install runs on its own: installed, imported from
where it went, uninstalled, and then nothing of it may be left.
"""

import os
import re
import shutil
import subprocess
import tempfile
from distutils import sysconfig

import support
from fixtures import EXAMPLE_OUTPUT

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = re.compile(r"<!-- checked by tests/test_readme.py: (\S+) -->\n```sh\n(.*?)```", re.S)
SHOWN_OUTPUT = re.compile(r"Output \(`solver\.elapsed`\):\n\n```\n(.*?)```", re.S)
PREFIX_LINE = re.compile(r"^prefix=.*$", re.M)
# Where both CMake and pip put the package under a prefix, and the program.
PACKAGES = sysconfig.get_python_lib(plat_specific=True, prefix="")
SYSTEM_PREFIX = "usr/local"
# What a fresh Debian 12 has there before anything is installed: these stay.
SKELETON = [(os.path.join(SYSTEM_PREFIX, "bin"), 0o755),
            (os.path.join(SYSTEM_PREFIX, PACKAGES), 0o2775)]


def readme():
    with open(os.path.join(SOURCE_DIR, "README.md")) as f:
        return f.read()


def tracked_files():
    """What git tracks here, if this tree is a checkout of its own (an
    unpacked archive may stand inside another checkout); else None."""
    try:
        with open(os.devnull, "w") as quiet:
            top = subprocess.check_output(["git", "rev-parse", "--show-toplevel"],
                                          cwd=SOURCE_DIR, stderr=quiet).strip()
            if os.path.realpath(top) != os.path.realpath(SOURCE_DIR):
                return None
            return subprocess.check_output(["git", "ls-files"], cwd=SOURCE_DIR,
                                           stderr=quiet).splitlines()
    except (OSError, subprocess.CalledProcessError):
        return None


def copy_of_tree(destination):
    """The files that git tracks (or, outside a checkout, all but builds)."""
    files = tracked_files()
    if files is None:
        files = [os.path.relpath(os.path.join(path, name), SOURCE_DIR)
                 for path, dirs, names in os.walk(SOURCE_DIR)
                 if not os.path.relpath(path, SOURCE_DIR).startswith("build")
                 for name in names]
    for name in files:
        target = os.path.join(destination, name)
        if not os.path.isdir(os.path.dirname(target)):
            os.makedirs(os.path.dirname(target))
        shutil.copy2(os.path.join(SOURCE_DIR, name), target)


def listing(top):
    """Each path under top with its type and mode."""
    entries = []
    for path, dirs, files in os.walk(top):
        for name in dirs + files:
            full = os.path.join(path, name)
            entries.append((os.path.relpath(full, top), oct(os.lstat(full).st_mode)))
    return sorted(entries)


class ReadmeTest(support.ModuleTestCase):

    @classmethod
    def setUpClass(cls):
        cls.snippets = MARKER.findall(readme())
        cls.work = tempfile.mkdtemp(prefix="tallyspan-readme-")
        cls.top = os.path.join(cls.work, "tallyspan")
        copy_of_tree(cls.top)
        cls.home = os.path.join(cls.work, "home")
        os.mkdir(cls.home)
        cls.build = cls.run_snippet_in(cls.top, "build", {})

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @classmethod
    def run_snippet_in(cls, top, name, extra_environment, code=None):
        """Runs a snippet in sh -eu; returns (status, output)."""
        if code is None:
            code = dict(cls.snippets)[name]
        # As a new user's shell has it: none of the test run's own settings.
        environment = dict((key, value) for key, value in os.environ.items()
                           if not key.startswith(("PYTHON", "TALLYSPAN", "LD_PRELOAD", "PIP_",
                                                  "DESTDIR")))
        environment["HOME"] = cls.home
        environment.update(extra_environment)
        process = subprocess.Popen(["sh", "-eu", "-c", code], cwd=top, env=environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = process.communicate()[0]
        return process.returncode, "%s:\n%s\n%s" % (name, code, out[-4000:])

    def run_snippet(self, name, extra_environment=None, code=None):
        status, out = self.run_snippet_in(self.top, name, extra_environment or {}, code)
        self.assertEqual(status, 0, out)
        return out

    def staging_root(self):
        """A root laid out as a fresh system's /usr/local, and the environment
        that installs into it and finds what is installed there."""
        root = os.path.join(self.make_directory(), "root")
        for directory, mode in SKELETON:
            os.makedirs(os.path.join(root, directory))
            os.chmod(os.path.join(root, directory), mode)
        prefix = os.path.join(root, SYSTEM_PREFIX)
        environment = {
            "DESTDIR": root,
            "PIP_ROOT": root,
            "PYTHONPATH": os.path.join(prefix, PACKAGES),
            "PATH": os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"],
        }
        return root, environment

    def assertConverted(self, path):
        with open(path) as f:
            self.assertEqual(f.read(), EXAMPLE_OUTPUT)
        os.remove(path)

    def assertInstalled(self, prefix, out):
        """The snippet imported the module from under prefix, and the
        program is there."""
        self.assertIn(os.path.join(prefix, PACKAGES, "log", "tallyspan.so"), out)
        self.assertTrue(os.path.isfile(os.path.join(prefix, "bin", "tallyspan")), out)

    def install_and_uninstall(self, install, uninstall):
        root, environment = self.staging_root()
        before = listing(root)
        out = self.run_snippet(install, environment)
        self.assertInstalled(os.path.join(root, SYSTEM_PREFIX), out)
        self.assertNotEqual(listing(root), before)
        self.run_snippet(uninstall, environment)
        self.assertEqual(listing(root), before, "%s then %s left this behind" % (install, uninstall))

    def test_snippets_are_there(self):
        self.assertEqual([name for name, code in self.snippets],
                         ["quick-start", "quick-start-run", "build", "cmake-install",
                          "cmake-uninstall", "cmake-prefix", "setup-inplace", "pip",
                          "pip-uninstall"])

    def test_build_tree_imports_and_converts(self):
        status, out = self.build
        self.assertEqual(status, 0, out)
        self.assertIn(os.path.join(self.top, "build", "log", "tallyspan.so"), out)
        self.assertConverted(os.path.join(self.top, "build", "solver.elapsed"))

    def test_quick_start_converts_the_bundled_log(self):
        root, environment = self.staging_root()
        before = listing(root)
        self.run_snippet("quick-start", environment)
        self.run_snippet("quick-start-run", environment)
        output = os.path.join(self.top, "solver.elapsed")
        with open(output) as f:
            lines = f.read().splitlines()
        # What the README shows is the output of the abridged input: some of
        # the lines, in their order.
        shown = SHOWN_OUTPUT.search(readme()).group(1).splitlines()
        self.assertEqual([line for line in lines if line in shown], shown)
        self.assertConverted(output)
        self.run_snippet("cmake-uninstall", environment)
        self.assertEqual(listing(root), before)

    def test_cmake_install_and_uninstall(self):
        self.install_and_uninstall("cmake-install", "cmake-uninstall")
        self.assertConverted(os.path.join(self.top, "build", "solver.elapsed"))

    def test_cmake_install_with_another_prefix(self):
        prefix = os.path.join(self.make_directory(), "opt", "tallyspan")
        code = dict(self.snippets)["cmake-prefix"]
        self.assertEqual(len(PREFIX_LINE.findall(code)), 1, code)
        out = self.run_snippet("cmake-prefix", code=PREFIX_LINE.sub("prefix=" + prefix, code))
        self.assertIn(os.path.join(prefix, PACKAGES, "log", "tallyspan.so"), out)
        self.assertConverted(os.path.join(self.top, "build", "solver.elapsed"))
        self.assertFalse(os.path.exists(prefix), out)

    def test_setup_py_in_place(self):
        out = self.run_snippet("setup-inplace")
        self.assertIn(os.path.join(self.top, "python", "log", "tallyspan.so"), out)

    def test_pip_install_and_uninstall(self):
        self.install_and_uninstall("pip", "pip-uninstall")
        self.assertConverted(os.path.join(self.top, "build", "solver.elapsed"))


if __name__ == "__main__":
    support.main()
