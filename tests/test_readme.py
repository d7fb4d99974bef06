"""The README's build, import, install and uninstall snippets, run as
written, from the top of a fresh copy of this tree, in a plain environment.

The install snippets install into /usr/local for real and uninstall again, so
they run only as root, and only where nothing of this project is installed
there already.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

import support

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = re.compile(r"<!-- checked by tests/test_readme.py: (\S+) -->\n```sh\n(.*?)```", re.S)
PACKAGE = "/usr/local/lib/python2.7/dist-packages/log"
INSTALLED = ["/usr/local/bin/tallyspan", PACKAGE + "/__init__.py", PACKAGE + "/tallyspan.so"]


def snippets():
    with open(os.path.join(SOURCE_DIR, "README.md")) as f:
        return MARKER.findall(f.read())


def copy_of_tree(destination):
    """The files that git tracks (or, outside a checkout, all but builds)."""
    try:
        files = subprocess.check_output(["git", "ls-files"], cwd=SOURCE_DIR).splitlines()
    except (OSError, subprocess.CalledProcessError):
        files = [os.path.relpath(os.path.join(path, name), SOURCE_DIR)
                 for path, dirs, names in os.walk(SOURCE_DIR)
                 if not os.path.relpath(path, SOURCE_DIR).startswith("build")
                 for name in names]
    for name in files:
        target = os.path.join(destination, name)
        if not os.path.isdir(os.path.dirname(target)):
            os.makedirs(os.path.dirname(target))
        shutil.copy2(os.path.join(SOURCE_DIR, name), target)


class ReadmeTest(support.ModuleTestCase):

    def test_snippets_run_as_written(self):
        blocks = snippets()
        self.assertEqual([name for name, code in blocks],
                         ["build", "cmake-install", "cmake-prefix", "setup-inplace", "pip"])
        can_install = os.geteuid() == 0 and not any(os.path.exists(p) for p in INSTALLED)
        top = os.path.join(self.make_directory(), "tallyspan")
        copy_of_tree(top)
        # As a user's shell has it: none of the test run's own settings.
        environment = dict((key, value) for key, value in os.environ.items()
                           if not key.startswith(("PYTHON", "TALLYSPAN", "LD_PRELOAD")))
        ran = []
        for name, code in blocks:
            if name in ("cmake-install", "pip") and not can_install:
                continue
            self.addCleanup(self.remove_installed)
            process = subprocess.Popen(["sh", "-eu", "-c", code], cwd=top, env=environment,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            out = process.communicate()[0]
            self.assertEqual(process.returncode, 0, "%s:\n%s\n%s" % (name, code, out[-3000:]))
            if name in ("cmake-install", "pip"):
                self.assertEqual([p for p in INSTALLED if os.path.exists(p)], [],
                                 "%s left files behind" % name)
            ran.append(name)
        with open("/tmp/solver.elapsed") as f:
            self.assertEqual(f.read().splitlines()[:2], ["1.454218", "2.914582"])
        if not can_install:
            raise unittest.SkipTest("ran %s; the installs into /usr/local need root and a "
                                    "machine where tallyspan is not installed" % ran)

    def remove_installed(self):
        for path in INSTALLED:
            if os.path.exists(path):
                os.remove(path)
        if os.path.isdir(PACKAGE) and not os.listdir(PACKAGE):
            os.rmdir(PACKAGE)


if __name__ == "__main__":
    support.main()
