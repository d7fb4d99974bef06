// A python that reports another version to the modules it loads: the
// definition here takes the place of the interpreter's own Py_GetVersion for
// every module, so the tests can see the module's version check.
#include <Python.h>

#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char* Py_GetVersion() {
    const char* version = std::getenv("FAKE_PYTHON_VERSION");
    return version != nullptr ? version : PY_VERSION;
}

#if PY_MAJOR_VERSION >= 3
int main(int argc, char** argv) { return Py_BytesMain(argc, argv); }
#else
int main(int argc, char** argv) { return Py_Main(argc, argv); }
#endif
