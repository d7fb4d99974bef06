"""The source tree as a fresh checkout holds it, copied elsewhere, and
listings of directories, for the tests that build, install and uninstall."""

import os
import shutil
import subprocess

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tracked_files():
    """What git tracks here, if this tree is a checkout of its own (an
    unpacked archive may stand inside another checkout); else None."""
    try:
        with open(os.devnull, "w") as quiet:
            top = subprocess.check_output(["git", "rev-parse", "--show-toplevel"],
                                          cwd=SOURCE_DIR, stderr=quiet).decode().strip()
            if os.path.realpath(top) != os.path.realpath(SOURCE_DIR):
                return None
            return subprocess.check_output(["git", "ls-files"], cwd=SOURCE_DIR,
                                           stderr=quiet).decode().splitlines()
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


def packages_dir(python):
    """Where the interpreter python looks for packages under a prefix, as
    it does under /usr/local, relative to the prefix: the directory that
    an install there must use, so that no PYTHONPATH is needed."""
    code = ("import site\n"
            "print([path for path in site.getsitepackages()"
            " if path.startswith('/usr/local/')][0][len('/usr/local/'):])\n")
    return subprocess.check_output([python, "-c", code]).decode().strip()


# The editions this tree builds, by major version: the interpreter the
# build found and the program.
EDITIONS = dict((major, (os.environ["TALLYSPAN_PYTHON%d" % major], program))
                for major, program in [(2, "tallyspan"), (3, "tallyspan3")]
                if os.environ.get("TALLYSPAN_PYTHON%d" % major))


def module_file(python):
    """The file name of the module for the interpreter python: tallyspan.so
    for 2.7, tallyspan.cpython-3XX-<platform>.so for 3.x."""
    code = ("import sysconfig\n"
            "print(sysconfig.get_config_var('EXT_SUFFIX') or sysconfig.get_config_var('SO'))\n")
    return "tallyspan" + subprocess.check_output([python, "-c", code]).decode().strip()
