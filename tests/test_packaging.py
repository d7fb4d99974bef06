"""The ways of building and installing: setup.py (which drives the CMake
build), CMake's install step, and the source archive on its own."""

import glob
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

import support
from fixtures import EXAMPLE_OUTPUT

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "solver.log")
# Set in the environment of the archive's own suite that a test runs.
INSIDE_ARCHIVE_SUITE = "TALLYSPAN_INSIDE_ARCHIVE_SUITE"
CONVERT = ("import sys, log.tallyspan\n"
           "log.tallyspan.tallyspan(sys.argv[1], sys.argv[2])\n"
           "print log.tallyspan.__file__\n")


class PackagingTest(support.ModuleTestCase):

    def converts_with(self, package_root):
        output = os.path.join(self.make_directory(), "out.txt")
        status, out, err = support.run_python(CONVERT, args=[EXAMPLE, output],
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
        self.assertEqual(sorted(os.listdir(installed[0]))[:2], ["__init__.py", "tallyspan.so"])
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
        self.assertEqual(os.path.basename(archive), "tallyspan-%s.tar.gz" % self.version())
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
        with open(os.path.join(package_root, "tallyspan-%s-py2.7.egg-info" % self.version(),
                               "PKG-INFO")) as f:
            metadata = f.read()
        # The header's fields; distutils writes UNKNOWN for one it lacks.
        fields = dict(line.split(": ", 1) for line in metadata.splitlines()
                      if ": " in line and not line[:1].isspace())
        self.assertEqual(fields["License"], "MIT")
        for name in ["Home-page", "Author", "Author-email"]:
            self.assertNotEqual(fields.get(name, "UNKNOWN"), "UNKNOWN", name)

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
                        ["ctest", "--test-dir", "build", "--output-on-failure"]]:
            process = subprocess.Popen(command, cwd=top, env=environment,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            out = process.communicate()[0]
            self.assertEqual(process.returncode, 0, out[-6000:])
        self.assertIn(b"100% tests passed", out)

    def version(self):
        with open(os.path.join(SOURCE_DIR, "VERSION")) as f:
            return f.read().strip()

    def program_converts(self, program):
        output = os.path.join(self.make_directory(), "out.txt")
        self.assertEqual(support.run([program, EXAMPLE, output]), (0, "", ""))
        with open(output) as f:
            self.assertEqual(f.read(), EXAMPLE_OUTPUT)

    def test_cmake_install(self):
        prefix = self.make_directory()
        status, out, err = support.run([os.environ["CMAKE_COMMAND"], "--install",
                                        os.environ["TALLYSPAN_BUILD_DIR"], "--prefix", prefix])
        self.assertEqual(status, 0, err)
        from distutils import sysconfig
        package_root = os.path.join(prefix, sysconfig.get_python_lib(plat_specific=True,
                                                                     prefix=""))
        self.converts_with(package_root)
        # The debug interpreter's module is only for the tests.
        self.assertEqual(sorted(os.listdir(os.path.join(package_root, "log"))),
                         ["__init__.py", "tallyspan.so"])
        self.program_converts(os.path.join(prefix, "bin", "tallyspan"))


if __name__ == "__main__":
    support.main()
