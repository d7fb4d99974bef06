"""The README's snippets, run as written, from the top of a fresh copy of this
tree, in a plain environment with a home of its own.

What installs system-wide lands in a staging root that looks like a fresh
Debian 12's /usr/local: `cmake --install` under DESTDIR, pip under its root
option, both given through the environment, so that the commands stay as a
user types them. The snippet for another prefix gets a prefix in a
temporary directory; the virtual environments are made in the home. Each
install runs on its own: installed, imported from where it went,
uninstalled, and then nothing of it may be left.
"""

import glob
import os
import re
import shutil
import subprocess
import tempfile

import support
import trees
from fixtures import EXAMPLE_OUTPUT

SOURCE_DIR = trees.SOURCE_DIR
MARKER = re.compile(r"<!-- checked by tests/test_readme.py: (\S+) -->\n```sh\n(.*?)```", re.S)
INTERPRETERS = re.compile(r"<!-- the interpreters of tools/editions -->\n\|.*\n\|[-|]*\n((?:\|.*\n)+)")
SHOWN_OUTPUT = re.compile(r"Output \(`solver\.elapsed`, complete[^)]*\):\n\n```\n(.*?)```", re.S)
# The summary that tallyspan-many prints for the README's logs.
SHOWN_SUMMARY = re.compile(r"Summary \(the status is 1\):\n\n```\n(.*?)```", re.S)
PICTURE = "examples/solver.png"
# Run by Python 3, which has matplotlib: the picture that the README's
# command made is the size of the one the README shows, not blank, and the
# same picture, pixel for pixel.
SAME_PICTURE = """
import sys
import matplotlib.image
made, shown = [matplotlib.image.imread(path) for path in sys.argv[1:]]
assert made.shape == shown.shape == (700, 1000, 4), (made.shape, shown.shape)
assert (made[:, :, :3] < 0.9).any(axis=2).mean() > 0.01, "blank"
assert (made == shown).all(), "another picture"
print("same picture")
"""
PREFIX_LINE = re.compile(r"^prefix=.*$", re.M)
# The README's commands run both editions.
EDITIONS = [trees.EDITIONS[2], trees.EDITIONS[3]]
# Where CMake and pip put each edition's package under a prefix, relative
# to it (as each interpreter looks for packages under /usr/local).
PACKAGES = dict((python, trees.packages_dir(python)) for python, program in EDITIONS)
SYSTEM_PREFIX = "usr/local"
# What a fresh Debian 12 has there before anything is installed: these stay.
SKELETON = [(os.path.join(SYSTEM_PREFIX, "bin"), 0o755)] + [
    (os.path.join(SYSTEM_PREFIX, packages), 0o2775) for packages in sorted(PACKAGES.values())]
# One PYTHONPATH serves both interpreters, and a package directory log/ on
# it would be taken by both: so the path holds this instead, which has each
# interpreter find under the staging root what it finds under /usr/local,
# its own packages directory, ahead of the rest.
STAGING_SITE = """import site, sys
sys.path[0:0] = [%r + path for path in site.getsitepackages() if path.startswith("/usr/local/")]
"""


def readme():
    with open(os.path.join(SOURCE_DIR, "README.md")) as f:
        return f.read()


class ReadmeTest(support.ModuleTestCase):

    @classmethod
    def setUpClass(cls):
        cls.snippets = MARKER.findall(readme())
        cls.work = tempfile.mkdtemp(prefix="tallyspan-readme-")
        cls.top = os.path.join(cls.work, "tallyspan")
        trees.copy_of_tree(cls.top)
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
        work = self.make_directory()
        root = os.path.join(work, "root")
        for directory, mode in SKELETON:
            os.makedirs(os.path.join(root, directory))
            os.chmod(os.path.join(root, directory), mode)
        site = os.path.join(work, "site")
        os.mkdir(site)
        with open(os.path.join(site, "sitecustomize.py"), "w") as f:
            f.write(STAGING_SITE % root)
        environment = {
            "DESTDIR": root,
            "PIP_ROOT": root,
            # Debian's pip installs into the user's own site unless told
            # otherwise when not run by root, and a user site and a root
            # together are an error to it.
            "PIP_SYSTEM": "1",
            "PYTHONPATH": site,
            "PATH": os.path.join(root, SYSTEM_PREFIX, "bin") + os.pathsep + os.environ["PATH"],
        }
        return root, environment

    def assertConverted(self, path):
        with open(path) as f:
            self.assertEqual(f.read(), EXAMPLE_OUTPUT)
        os.remove(path)

    def assertInstalled(self, prefix, out, editions=EDITIONS):
        """The snippet imported each edition's module from under prefix, and
        the programs are there."""
        for python, program in editions:
            self.assertIn(os.path.join(prefix, PACKAGES[python], "log", trees.module_file(python)),
                          out)
            self.assertTrue(os.path.isfile(os.path.join(prefix, "bin", program)), out)

    def assertBothConverted(self):
        """The 2.7 and the 3.x program each converted the example."""
        for name in ["solver.elapsed", "solver3.elapsed"]:
            self.assertConverted(os.path.join(self.top, "build", name))

    def install_and_uninstall(self, install, uninstall, editions=EDITIONS):
        root, environment = self.staging_root()
        before = trees.listing(root)
        out = self.run_snippet(install, environment)
        self.assertInstalled(os.path.join(root, SYSTEM_PREFIX), out, editions)
        self.assertNotEqual(trees.listing(root), before)
        self.run_snippet(uninstall, environment)
        self.assertEqual(trees.listing(root), before,
                         "%s then %s left this behind" % (install, uninstall))

    def test_snippets_are_there(self):
        self.assertEqual([name for name, code in self.snippets],
                         ["quick-start", "quick-start-run", "plot", "python3-edition",
                          "many-logs", "many", "build",
                          "cmake-install", "cmake-uninstall", "cmake-prefix", "setup-inplace",
                          "pip", "pip-uninstall", "venv", "pip3", "many-dask", "pip3-uninstall",
                          "build3"])

    def test_the_list_of_interpreters_is_the_table_of_editions(self):
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            readme = f.read()
        listed = INTERPRETERS.search(readme)
        self.assertIsNotNone(listed, "the README has no list of the interpreters")
        rows = [[cell.strip() for cell in row.strip().strip("|").split("|")]
                for row in listed.group(1).strip().splitlines()]
        shown = [(name, where.split()[0].strip("`"),
                  sorted(package.strip().strip("`") for package in packages.split(",")))
                 for name, where, packages in rows]
        with open(os.path.join(SOURCE_DIR, "tools", "editions")) as f:
            table = [line.split() for line in f if line.split()[:1] == ["edition"]]
        self.assertEqual(shown, [(name, {"machine": "this"}.get(where, where), sorted(packages.split(",")))
                                 for _, name, where, packages in [fields[:4] for fields in table]])

    def test_build_tree_imports_and_converts(self):
        status, out = self.build
        self.assertEqual(status, 0, out)
        self.assertIn(os.path.join(self.top, "build", "log", "tallyspan.so"), out)
        self.assertConverted(os.path.join(self.top, "build", "solver.elapsed"))

    def test_quick_start_converts_the_bundled_log(self):
        root, environment = self.staging_root()
        before = trees.listing(root)
        self.run_snippet("quick-start", environment)
        self.run_snippet("quick-start-run", environment)
        output = os.path.join(self.top, "solver.elapsed")
        with open(output) as f:
            lines = f.read().splitlines()
        # What the README shows is the output of the abridged input: some of
        # the lines, in their order.
        self.assertEqual("".join(line + "\n" for line in lines), EXAMPLE_OUTPUT)
        self.assertEqual(SHOWN_OUTPUT.search(readme()).group(1), EXAMPLE_OUTPUT)
        self.check_picture(environment)
        # tallyspan-many runs its logs in a pool of processes.
        if not support.PROCESS_SEMAPHORE_MISSING:
            self.check_many(environment)
        # tallyspan3 writes the same bytes, and the snippet says so.
        out = self.run_snippet("python3-edition", environment)
        self.assertTrue(out.rstrip().endswith("same"), out)
        self.assertConverted(os.path.join(self.top, "solver3.elapsed"))
        self.assertConverted(output)
        self.run_snippet("cmake-uninstall", environment)
        self.assertEqual(trees.listing(root), before)
        if support.PROCESS_SEMAPHORE_MISSING:
            self.skipTest("the rest passed; tallyspan-many not run: "
                          + support.PROCESS_SEMAPHORE_MISSING)

    def check_picture(self, environment):
        """The README's command makes the picture that it shows."""
        made = os.path.join(self.top, PICTURE)
        os.remove(made)  # the tree's own copy
        self.run_snippet("plot", environment)
        status, out, err = support.run([trees.EDITIONS[3][0], "-c", SAME_PICTURE, made,
                                        os.path.join(SOURCE_DIR, PICTURE)])
        self.assertEqual((status, support.text(out)), (0, "same picture\n"), err)

    def run_many(self, name, environment, code=None):
        """tallyspan-many over the README's logs, in the snippet name (or
        code in its place): it prints the summary that the README shows;
        returns the output."""
        self.run_snippet("many-logs", environment)
        status, out = self.run_snippet_in(self.top, name, environment, code)
        summary = SHOWN_SUMMARY.search(readme()).group(1)
        self.assertIn(summary, out)
        return status, out

    def check_many(self, environment):
        status, out = self.run_many("many", environment)
        self.assertEqual(status, 1, out)
        # Progress on standard error: a line for each log.
        self.assertEqual(len(re.findall(r"^\[\d/5\] ", out, re.M)), 5, out)

    def test_cmake_install_and_uninstall(self):
        self.install_and_uninstall("cmake-install", "cmake-uninstall")
        self.assertBothConverted()

    def test_cmake_install_with_another_prefix(self):
        prefix = os.path.join(self.make_directory(), "opt", "tallyspan")
        code = dict(self.snippets)["cmake-prefix"]
        self.assertEqual(len(PREFIX_LINE.findall(code)), 1, code)
        out = self.run_snippet("cmake-prefix", code=PREFIX_LINE.sub("prefix=" + prefix, code))
        for python, program in EDITIONS:
            self.assertIn(os.path.join(prefix, PACKAGES[python], "log", trees.module_file(python)),
                          out)
        self.assertBothConverted()
        self.assertFalse(os.path.exists(prefix), out)

    def test_setup_py_in_place(self):
        # Both editions' modules side by side, each interpreter taking its own.
        out = self.run_snippet("setup-inplace")
        for python, program in EDITIONS:
            self.assertIn(os.path.join(self.top, "python", "log", trees.module_file(python)), out)

    def test_pip_install_and_uninstall(self):
        self.install_and_uninstall("pip", "pip-uninstall", editions=EDITIONS[:1])
        self.assertConverted(os.path.join(self.top, "build", "solver.elapsed"))

    def test_pip3_in_a_virtual_environment(self):
        environment = os.path.join(self.home, "venv")
        self.addCleanup(shutil.rmtree, environment)
        self.run_snippet("venv")
        before = trees.listing(environment)
        python = os.path.join(environment, "bin", "python")
        packages = subprocess.check_output(
            [python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"]).decode()
        out = self.run_snippet("pip3")
        self.assertIn(os.path.join(packages.strip(), "log", trees.module_file(python)), out)
        self.assertTrue(os.path.isfile(os.path.join(environment, "bin", EDITIONS[1][1])), out)
        self.assertConverted(os.path.join(self.top, "build", "solver.elapsed"))
        # A loopback cluster over TLS, its workers the environment's
        # interpreter; their scratch space in a directory of the test's; on
        # a port that the system hands out in place of dask's own, which
        # another program or another test run may hold.
        if not support.PROCESS_SEMAPHORE_MISSING:
            code = dict(self.snippets)["many-dask"]
            self.assertNotIn("tcp://", code)
            self.assertEqual(code.count("tls://127.0.0.1:8786"), 2, code)
            status, out = self.run_many("many-dask", {"TMPDIR": self.make_directory()},
                                        code.replace("8786", str(support.free_port())))
            self.assertEqual(status, 0, out)
            self.assertIn("\nstatus 1\n", out)
            self.assertNotIn("warning", out)
        self.run_snippet("pip3-uninstall")
        self.assertEqual(trees.listing(environment), before)
        if support.PROCESS_SEMAPHORE_MISSING:
            self.skipTest("the rest passed; the dask cluster not run: "
                          + support.PROCESS_SEMAPHORE_MISSING)

    def test_python3_build_makes_an_archive_and_a_wheel(self):
        environment = os.path.join(self.home, "fresh")
        self.addCleanup(shutil.rmtree, environment)
        dist = os.path.join(self.top, "dist")
        self.addCleanup(shutil.rmtree, dist)
        self.run_snippet("build3")
        made = sorted(os.path.basename(path) for path in glob.glob(os.path.join(dist, "*")))
        self.assertEqual(len(made), 2, made)
        self.assertTrue(made[0].endswith(".whl") and made[1].endswith(".tar.gz"), made)
        self.assertTrue(os.path.isfile(os.path.join(environment, "bin", EDITIONS[1][1])))
        self.assertConverted(os.path.join(self.top, "build", "solver.elapsed"))


if __name__ == "__main__":
    support.main()
