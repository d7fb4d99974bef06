"""Builds and installs the package `log` with its extension module.

    python2.7 setup.py build_ext --inplace   # log/tallyspan.so in this tree
    python2.7 setup.py install               # into the interpreter's site-packages

The `tallyspan` program is built by CMake (see README.md).
"""

import glob
from distutils import sysconfig
from distutils.command.build_ext import build_ext
from distutils.core import Extension, setup

SOURCES = sorted(path for path in glob.glob("src/*.cpp") if not path.endswith("main.cpp"))


class BuildCxx(build_ext):
    """Compiles the module as C++17 with the interpreter's compiler."""

    def build_extensions(self):
        # A C-only flag that the interpreter's own build settings carry.
        compiler_so = self.compiler.compiler_so
        self.compiler.compiler_so = [flag for flag in compiler_so
                                     if flag != "-Wstrict-prototypes"]
        build_ext.build_extensions(self)


tallyspan = Extension(
    "log.tallyspan",
    sources=SOURCES,
    depends=glob.glob("src/*.hpp"),
    language="c++",
    # The interpreter's headers as system headers: they use `register`.
    extra_compile_args=["-std=c++17", "-O2", "-DNDEBUG", "-fvisibility=hidden", "-Wall", "-Wextra",
                        "-Wno-missing-field-initializers", "-isystem",
                        sysconfig.get_python_inc()],
)

setup(
    name="tallyspan",
    version="1.0",
    description="Elapsed seconds of each iteration line of a solver log",
    packages=["log"],
    ext_modules=[tallyspan],
    cmdclass={"build_ext": BuildCxx},
)
