"""Builds and installs the package `log` with its extension module, and the
program, through the project's CMake build, for the interpreter that runs
this file: under Python 2.7 the 2.7 edition and `tallyspan`, under Python 3
the 3.x edition and `tallyspan3` with the module's type stub and py.typed,
log.many and log.plot, and the commands tallyspan-many and tallyspan-plot.

    python2.7 setup.py build_ext --inplace   # python/log/tallyspan.so here
    python2.7 setup.py install               # the package and the program
    sh tools/pip2 install --no-build-isolation --no-use-pep517 .
                                             # the same, with pip's record
    pip install --no-build-isolation .       # 3.x, in a virtual environment
    python3 -m build --no-isolation          # a wheel and a source archive

CMakeLists.txt is the one description of the build: this file only runs it
(for one edition's module and program, without the tests) and puts the
results where setuptools expects them. pyproject.toml has Python 3's
frontends build with setuptools; the metadata is here, for both
interpreters' setuptools.
"""

import io
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py
from setuptools.command.install import install

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "VERSION")) as f:
    VERSION = f.read().strip()
with io.open(os.path.join(HERE, "README.md"), encoding="utf-8") as f:
    README = f.read()
# The edition of the interpreter that runs this file: its CMake switch, the
# other edition's (which the build leaves out, so that it needs only this
# interpreter's headers), its targets, and what its package carries besides
# the module.
# The 3.x package also holds the pure-Python modules log.many and log.plot,
# with the commands over them; they are Python 3 only, left out for 2.7.
PYTHON3_MODULES = ["many", "plot"]
if sys.version_info[0] >= 3:
    EDITION, OTHER_EDITION, SUFFIX = "PYTHON3", "PYTHON2", "3"
    PACKAGE_DATA = ["py.typed", "tallyspan.pyi"]
    ENTRY_POINTS = {"console_scripts": ["tallyspan-many = log.many:main",
                                        "tallyspan-plot = log.plot:main"]}
else:
    EDITION, OTHER_EDITION, SUFFIX = "PYTHON2", "PYTHON3", ""
    PACKAGE_DATA = []
    ENTRY_POINTS = {}
PROGRAM = "tallyspan" + SUFFIX
MODULE_TARGET = "tallyspan%s_module" % SUFFIX


class CMakeBuild(build_ext):
    """Builds the module and the program with CMake in build_temp."""

    def build_extension(self, extension):
        build_dir = os.path.abspath(self.build_temp)
        if not os.path.isdir(build_dir):
            os.makedirs(build_dir)
        _forget_other_source(build_dir)
        subprocess.check_call([
            "cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_TESTING=OFF", "-DTALLYSPAN_%s=OFF" % OTHER_EDITION,
            "-D%s_EXECUTABLE=%s" % (EDITION.capitalize(), sys.executable)])
        subprocess.check_call(["cmake", "--build", build_dir, "-j", str(_jobs()),
                               "--target", MODULE_TARGET, PROGRAM])
        target = self.get_ext_fullpath(extension.name)
        if not os.path.isdir(os.path.dirname(target)):
            os.makedirs(os.path.dirname(target))
        # CMake names the module as the interpreter does: tallyspan.so (2.7),
        # tallyspan.cpython-3XX-<platform>.so (3.x).
        shutil.copy2(os.path.join(build_dir, "log", os.path.basename(target)), target)


class BuildPy(build_py):
    """The package's modules for this interpreter: under 2.7, without the
    Python 3 ones."""

    def find_package_modules(self, package, package_dir):
        modules = build_py.find_package_modules(self, package, package_dir)
        if sys.version_info[0] >= 3:
            return modules
        return [(package_name, module, path) for package_name, module, path in modules
                if module not in PYTHON3_MODULES]


class InstallWithProgram(install):
    """Installs the package, and the program into the scripts directory."""

    def run(self):
        install.run(self)
        build = self.get_finalized_command("build_ext")
        source = os.path.join(os.path.abspath(build.build_temp), PROGRAM)
        if not os.path.isdir(self.install_scripts):
            os.makedirs(self.install_scripts)
        self.copy_file(source, os.path.join(self.install_scripts, PROGRAM))

    def get_outputs(self):
        # Recorded, so that pip uninstall removes the program too.
        return install.get_outputs(self) + [os.path.join(self.install_scripts, PROGRAM)]


def _forget_other_source(build_dir):
    """Drops a CMake cache made for another copy of the tree (pip builds in
    a copy, with whatever build/ the original holds), which CMake refuses."""
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if not os.path.exists(cache):
        return
    with open(cache) as f:
        home = [line.split("=", 1)[1].strip() for line in f
                if line.startswith("CMAKE_HOME_DIRECTORY:")]
    if home and os.path.realpath(home[0]) != os.path.realpath(HERE):
        os.remove(cache)
        shutil.rmtree(os.path.join(build_dir, "CMakeFiles"), ignore_errors=True)


def _jobs():
    """CMAKE_BUILD_PARALLEL_LEVEL where it is set, else every processor."""
    if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "").isdigit():
        return int(os.environ["CMAKE_BUILD_PARALLEL_LEVEL"])
    try:
        import multiprocessing
        return multiprocessing.cpu_count()
    except (ImportError, NotImplementedError):
        return 1


setup(
    name="tallyspan",
    version=VERSION,
    description="Elapsed seconds of each iteration line of a solver log",
    long_description=README,
    long_description_content_type="text/markdown",
    # The project has no public home yet: the reserved .example domain
    # marks both as placeholders that resolve nowhere.
    url="https://tallyspan.example/",
    author="The tallyspan developers",
    author_email="maintainers@tallyspan.example",
    license="MIT",
    classifiers=[
        "License :: OSI Approved :: MIT License",
        "Programming Language :: C++",
        "Programming Language :: Python :: 2.7",
        "Programming Language :: Python :: 3",
        "Programming Language :: Python :: 3.11",
        "Programming Language :: Python :: 3.13",
        "Programming Language :: Python :: 3.14",
        "Programming Language :: Python :: 3.15",
        "Operating System :: POSIX :: Linux",
        "Typing :: Typed",
    ],
    # 2.7, or a 3.x whose C API the module is built for.
    python_requires=">=2.7, " + ", ".join("!=3.%d.*" % minor for minor in range(11)),
    # The package's source stands apart from the top of the tree, so that an
    # interpreter started there imports the build that PYTHONPATH names.
    package_dir={"": "python"},
    packages=["log"],
    package_data={"log": PACKAGE_DATA},
    ext_modules=[Extension("log.tallyspan", sources=[])],
    entry_points=ENTRY_POINTS,
    cmdclass={"build_ext": CMakeBuild, "build_py": BuildPy, "install": InstallWithProgram},
    zip_safe=False,
)
