"""The ways of building and installing: setup.py (which drives the CMake
build) under Python 2.7, pip and `python3 -m build` under Python 3, CMake's
install step for each edition, and the source archive on its own."""

import glob
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import support
import trees
from fixtures import EXAMPLE_OUTPUT

SOURCE_DIR = trees.SOURCE_DIR
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "solver.log")
STUB = os.path.join(SOURCE_DIR, "python", "log", "tallyspan.pyi")
# Set in the environment of the archive's own suite that a test runs.
INSIDE_ARCHIVE_SUITE = "TALLYSPAN_INSIDE_ARCHIVE_SUITE"
# Prints where the module came from, for either interpreter.
CONVERT = ("import sys, log.tallyspan\n"
           "log.tallyspan.tallyspan(sys.argv[1], sys.argv[2])\n"
           "print(log.tallyspan.__file__)\n")
PYTHON3 = os.environ.get("TALLYSPAN_PYTHON3")
# What each edition's package holds once installed besides its module (the
# debug interpreter's module is only for the tests).
PACKAGE_FILES = {2: ["__init__.py"],
                 3: ["__init__.py", "many.py", "plot.py", "py.typed", "tallyspan.pyi"]}


def package_files(major, python):
    """What the package directory of the edition major holds for python."""
    return sorted(PACKAGE_FILES[major] + [trees.module_file(python)])


def version():
    with open(os.path.join(SOURCE_DIR, "VERSION")) as f:
        return f.read().strip()


class MetadataTestCase(support.ModuleTestCase):

    def assertMetadataComplete(self, metadata):
        """The header's fields of PKG-INFO or METADATA text; distutils
        writes UNKNOWN for one it lacks."""
        fields = dict(line.split(": ", 1) for line in metadata.splitlines()
                      if ": " in line and not line[:1].isspace())
        self.assertEqual(fields["License"], "MIT")
        self.assertEqual(fields["Version"], version())
        for name in ["Home-page", "Author", "Author-email", "Requires-Python"]:
            self.assertNotEqual(fields.get(name, "UNKNOWN"), "UNKNOWN", name)
        # Every interpreter the project builds and tests for is claimed, and
        # no other.
        claimed = sorted(line.split(" :: ")[-1] for line in metadata.splitlines()
                         if line.startswith("Classifier: Programming Language :: Python :: ")
                         and "." in line)
        with open(os.path.join(SOURCE_DIR, "tools", "editions")) as f:
            editions = sorted(line.split()[1] for line in f if line.split()[:1] == ["edition"])
        self.assertEqual(claimed, editions)


class PackagingTest(MetadataTestCase):

    def converts_with(self, package_root, python=sys.executable):
        output = os.path.join(self.make_directory(), "out.txt")
        status, out, err = support.run([python, "-c", CONVERT, EXAMPLE, output],
                                       env={"PYTHONPATH": package_root})
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith(package_root), out)
        with open(output) as f:
            self.assertEqual(f.read(), EXAMPLE_OUTPUT)

    def test_setup_py_build_and_install(self):
        work = self.make_directory()
        build_base = os.path.join(work, "build")
        root = os.path.join(work, "root")
        status, out, err = support.run(
            [sys.executable, "setup.py", "egg_info", "--egg-base", work,
             "build", "--build-base", build_base,
             "install", "--root", root, "--prefix", "/usr/local"], cwd=SOURCE_DIR,
            env=support.WITHOUT_SANITIZER)
        self.assertEqual(status, 0, err)
        self.assertNotIn(": warning:", err)  # none from the compiler
        installed = [os.path.join(path, "log") for path, dirs, files in os.walk(root)
                     if "log" in dirs]
        self.assertEqual(len(installed), 1, installed)
        # Byte-compiled or not, as the environment says.
        self.assertEqual(sorted(name for name in os.listdir(installed[0])
                                if not name.endswith(".pyc")),
                         package_files(2, sys.executable))
        self.converts_with(os.path.dirname(installed[0]))
        self.program_converts(os.path.join(root, "usr", "local", "bin", "tallyspan"))

    def unpacked_archive(self, work):
        """Makes the source archive and unpacks it in work; returns its top."""
        status, out, err = support.run(
            [sys.executable, "setup.py", "egg_info", "--egg-base", work,
             "sdist", "--dist-dir", work], cwd=SOURCE_DIR, env=support.WITHOUT_SANITIZER)
        self.assertEqual(status, 0, err)
        self.assertNotIn("warning", (out + err).lower())  # the metadata is complete
        self.assertNotIn("MANIFEST", os.listdir(SOURCE_DIR))
        archive, = glob.glob(os.path.join(work, "tallyspan-*.tar.gz"))
        self.assertEqual(os.path.basename(archive), "tallyspan-%s.tar.gz" % version())
        unpacked = os.path.join(work, "unpacked")
        tarfile.open(archive).extractall(unpacked)
        top, = glob.glob(os.path.join(unpacked, "tallyspan-*"))
        return top

    def test_source_archive_builds_and_installs_on_its_own(self):
        work = self.make_directory()
        top = self.unpacked_archive(work)
        prefix = os.path.join(work, "prefix")
        status, out, err = support.run(
            [sys.executable, "setup.py", "install", "--prefix", prefix,
             "--single-version-externally-managed", "--record", os.path.join(work, "record")],
            cwd=top, env=support.WITHOUT_SANITIZER)
        self.assertEqual(status, 0, err)
        shutil.rmtree(top)
        with open(os.path.join(work, "record")) as f:
            recorded = f.read().splitlines()
        program = os.path.join(prefix, "bin", "tallyspan")
        self.assertIn(program, recorded)
        package_root, = set(os.path.dirname(os.path.dirname(path)) for path in recorded
                            if path.endswith("/log/tallyspan.so"))
        self.converts_with(package_root)
        self.program_converts(program)
        with open(os.path.join(package_root, "tallyspan-%s-py2.7.egg-info" % version(),
                               "PKG-INFO")) as f:
            self.assertMetadataComplete(f.read())

    def test_source_archive_passes_its_own_tests(self):
        # The archive unpacked on its own, built and tested as the test
        # command does it, in a plain environment; there, this test is the
        # one that does not run again. (Not the test command itself: its
        # look at the machine's /tmp, from inside a suite whose other tests
        # run beside it, would see theirs.)
        if os.environ.get(INSIDE_ARCHIVE_SUITE):
            raise unittest.SkipTest("this is the archive's own suite")
        # Unpacked in the build tree, not in the temporary directory: the
        # test command there then takes the same road as here.
        work = tempfile.mkdtemp(prefix="archive-suite-", dir=os.environ["TALLYSPAN_BUILD_DIR"])
        self.addCleanup(shutil.rmtree, work)
        top = self.unpacked_archive(work)
        environment = dict((key, value) for key, value in os.environ.items()
                           if not key.startswith(("PYTHON", "TALLYSPAN", "LD_PRELOAD")))
        environment[INSIDE_ARCHIVE_SUITE] = "1"
        cmake = os.environ["CMAKE_COMMAND"]
        out = b""
        for command in [[cmake, "-S", ".", "-B", "build"],
                        [cmake, "--build", "build", "-j", "4"],
                        ["ctest", "--test-dir", "build", "--output-on-failure", "-j", "4"]]:
            process = subprocess.Popen(command, cwd=top, env=environment,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            out = process.communicate()[0]
            self.assertEqual(process.returncode, 0, out[-6000:])
        self.assertIn(b"100% tests passed", out)

    def program_converts(self, program):
        output = os.path.join(self.make_directory(), "out.txt")
        self.assertEqual(support.run([program, EXAMPLE, output]), (0, "", ""))
        with open(output) as f:
            self.assertEqual(f.read(), EXAMPLE_OUTPUT)

    def test_cmake_install(self):
        # Each edition's package into its interpreter's own directory under
        # the prefix, where that interpreter finds it under /usr/local.
        prefix = self.make_directory()
        status, out, err = support.run([os.environ["CMAKE_COMMAND"], "--install",
                                        os.environ["TALLYSPAN_BUILD_DIR"], "--prefix", prefix])
        self.assertEqual(status, 0, err)
        for major, (python, program) in sorted(trees.EDITIONS.items()):
            package_root = os.path.join(prefix, trees.packages_dir(python))
            self.converts_with(package_root, python)
            self.assertEqual(sorted(os.listdir(os.path.join(package_root, "log"))),
                             package_files(major, python))
            self.program_converts(os.path.join(prefix, "bin", program))


def plain_run(command, cwd, home):
    """Runs command in cwd as a new user's shell would, with a home of its
    own, the build at 4 jobs and pip kept off the network; returns (status,
    output with errors)."""
    environment = dict((key, value) for key, value in os.environ.items()
                       if not key.startswith(("PYTHON", "TALLYSPAN", "LD_PRELOAD", "PIP_",
                                              "DESTDIR")))
    environment.update({"HOME": home, "CMAKE_BUILD_PARALLEL_LEVEL": "4",
                        "PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"})
    process = subprocess.Popen(command, cwd=cwd, env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = process.communicate()[0].decode("utf-8", "replace")
    return process.returncode, "%s:\n%s" % (" ".join(command), out[-6000:])


# Run by the installed interpreter: the stub names the module's functions,
# each with the module's parameters and docstring (none where it has none).
STUB_MATCHES = """
import ast, inspect, sys
import log.tallyspan as module
with open(sys.argv[1]) as f:
    stub = ast.parse(f.read())
functions = dict((node.name, node) for node in stub.body if isinstance(node, ast.FunctionDef))
own = sorted(name for name, value in vars(module).items()
             if getattr(value, "__module__", None) == module.__name__)
assert sorted(functions) == own, (sorted(functions), own)
for name, node in functions.items():
    parameters = list(inspect.signature(getattr(module, name)).parameters)
    assert [arg.arg for arg in node.args.args] == parameters, (name, parameters)
    doc = ast.get_docstring(node)
    assert doc == ((getattr(module, name).__doc__ or "").strip() or None), (name, doc)
print("stub matches")
"""


@unittest.skipUnless(PYTHON3, "this tree builds no Python 3 edition")
class Python3PackagingTest(MetadataTestCase):
    """pip and `python3 -m build` with Debian's own tools, offline: each
    from a copy of the tree as a checkout has it, into a virtual
    environment of its own, which the uninstall leaves as it was."""

    def setUp(self):
        self.work = self.make_directory()
        self.home = os.path.join(self.work, "home")
        os.mkdir(self.home)
        # What the 2.7 edition's program makes of the example.
        expected = os.path.join(self.work, "expected.txt")
        program = os.path.join(os.environ["TALLYSPAN_BUILD_DIR"], trees.EDITIONS[2][1])
        self.assertEqual(support.run([program, EXAMPLE, expected]), (0, "", ""))
        with open(expected, "rb") as f:
            self.expected = f.read()
        self.assertEqual(self.expected, EXAMPLE_OUTPUT)

    def run_in(self, command, cwd):
        status, out = plain_run(command, cwd, self.home)
        self.assertEqual(status, 0, out)
        return out

    def copy_of_tree(self):
        top = os.path.join(self.work, "tallyspan")
        trees.copy_of_tree(top)
        return top

    def virtual_environment(self, name, *options):
        path = os.path.join(self.work, name)
        self.run_in([PYTHON3, "-m", "venv"] + list(options) + [path], self.work)
        return path

    def assertInstalled(self, environment):
        """The module imports from the environment's packages, with the stub
        and the marker beside it, and it and the program there convert the
        example as the 2.7 edition's program does."""
        python = os.path.join(environment, "bin", "python")
        output = os.path.join(self.work, "module.txt")
        out = self.run_in([python, "-c", CONVERT, EXAMPLE, output], self.work)
        module = out.splitlines()[-1]
        package = os.path.dirname(module)
        self.assertTrue(module.startswith(os.path.join(environment, "lib", "")), out)
        self.assertEqual(sorted(name for name in os.listdir(package) if name != "__pycache__"),
                         package_files(3, PYTHON3))
        self.assertIn("stub matches",
                      self.run_in([python, "-c", STUB_MATCHES,
                                   os.path.join(package, "tallyspan.pyi")], self.work))
        program = os.path.join(environment, "bin", trees.EDITIONS[3][1])
        program_output = os.path.join(self.work, "program.txt")
        self.run_in([program, EXAMPLE, program_output], self.work)
        for path in [output, program_output]:
            with open(path, "rb") as f:
                self.assertEqual(f.read(), self.expected, path)
            os.remove(path)

    def install_and_uninstall(self, environment, source, *options):
        """Installs source with the environment's pip, checks what it
        installed, uninstalls it and checks that nothing of it is left."""
        pip = os.path.join(environment, "bin", "pip")
        before = trees.listing(environment)
        self.run_in([pip, "install"] + list(options) + [source], os.path.dirname(source))
        self.assertInstalled(environment)
        self.run_in([pip, "uninstall", "-y", "tallyspan"], self.work)
        self.assertEqual(trees.listing(environment), before)

    def test_pip_installs_into_a_virtual_environment(self):
        # Offline, the build takes Debian's setuptools and wheel from the
        # system's packages, which the environment sees.
        top = self.copy_of_tree()
        environment = self.virtual_environment("venv", "--system-site-packages")
        self.install_and_uninstall(environment, top, "--no-build-isolation")

    def test_build_makes_an_archive_and_a_wheel_that_stand_alone(self):
        dist = os.path.join(self.work, "dist")
        top = self.copy_of_tree()
        out = self.run_in([PYTHON3, "-m", "build", "--no-isolation", "--sdist",
                           "--outdir", dist, "."], top)
        self.assertNotIn("warning", out.lower())  # the manifest and metadata are complete
        shutil.rmtree(top)
        archive = os.path.join(dist, "tallyspan-%s.tar.gz" % version())
        unpacked = os.path.join(self.work, "unpacked")
        tarfile.open(archive).extractall(unpacked)
        top = os.path.join(unpacked, "tallyspan-" + version())
        with open(os.path.join(top, "PKG-INFO")) as f:
            self.assertMetadataComplete(f.read())
        for name in ["pyproject.toml", "setup.py", "python/log/py.typed",
                     "python/log/tallyspan.pyi"]:
            self.assertTrue(os.path.isfile(os.path.join(top, name)), name)

        # The wheel from the unpacked archive alone, installed where
        # nothing else is: a fresh environment without the system's packages.
        out = self.run_in([PYTHON3, "-m", "build", "--no-isolation", "--wheel",
                           "--outdir", dist, "."], top)
        self.assertNotIn(": warning:", out)  # none from the compiler
        shutil.rmtree(unpacked)
        wheel, = glob.glob(os.path.join(dist, "tallyspan-%s-cp3*.whl" % version()))
        data = "tallyspan-%s.data/scripts/" % version()
        self.assertEqual(
            sorted(name for name in zipfile.ZipFile(wheel).namelist()
                   if not name.startswith("tallyspan-%s.dist-info/" % version())),
            ["log/" + name for name in package_files(3, PYTHON3)] + [data + trees.EDITIONS[3][1]])
        with zipfile.ZipFile(wheel) as contents:
            self.assertMetadataComplete(contents.read(
                "tallyspan-%s.dist-info/METADATA" % version()).decode("utf-8"))
        environment = self.virtual_environment("fresh")
        self.install_and_uninstall(environment, wheel)


if __name__ == "__main__":
    support.main()
