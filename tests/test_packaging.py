"""Both ways of building and installing: setup.py and CMake's install step."""

import os
import sys

import support

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "solver.log")
# What the example converts to: its start line is at 23:41:13.407512.
EXAMPLE_OUTPUT = ("1.454218\n2.914582\n4.382931\n1124.596606\n1128.061020\n1129.523494\n"
                  "1130.995259\n1132.460507\n")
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
            [sys.executable, "setup.py", "build", "--build-base", build_base,
             "install", "--root", root, "--prefix", "/usr/local"], cwd=SOURCE_DIR,
            env=support.WITHOUT_SANITIZER)
        self.assertEqual(status, 0, err)
        self.assertNotIn(": warning:", err)  # none from the compiler
        installed = [os.path.join(path, "log") for path, dirs, files in os.walk(root)
                     if "log" in dirs]
        self.assertEqual(len(installed), 1, installed)
        self.assertEqual(sorted(os.listdir(installed[0]))[:2], ["__init__.py", "tallyspan.so"])
        self.converts_with(os.path.dirname(installed[0]))

    def test_cmake_install(self):
        prefix = self.make_directory()
        status, out, err = support.run([os.environ["CMAKE_COMMAND"], "--install",
                                        os.environ["TALLYSPAN_BUILD_DIR"], "--prefix", prefix])
        self.assertEqual(status, 0, err)
        package_root = os.path.join(prefix, "lib", "python2.7", "dist-packages")
        if not os.path.isdir(package_root):
            package_root = os.path.join(prefix, "lib", "python2.7", "site-packages")
        self.converts_with(package_root)
        output = os.path.join(self.make_directory(), "out.txt")
        program = os.path.join(prefix, "bin", "tallyspan")
        self.assertEqual(support.run([program, EXAMPLE, output]), (0, "", ""))
        with open(output) as f:
            self.assertEqual(f.read(), EXAMPLE_OUTPUT)


if __name__ == "__main__":
    support.main()
