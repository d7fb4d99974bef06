// libFuzzer target: arbitrary bytes through log.tallyspan, the normal build
// against the build without fast paths, in one embedded interpreter.
//
// Each input is used twice: as one line for extract_datetime_from_line (with
// a year chosen by its first byte), and as a whole log for tallyspan()
// through a temporary file. Both builds must give the same result, or the
// same exception (type, message, traceback entries) and the same output
// bytes, and every exception must be one that the behaviour allows; any
// difference aborts, which libFuzzer reports with the input.
//
//     fuzz_tallyspan [libFuzzer options] [corpus directories]
//
// TALLYSPAN_FAST_PATH and TALLYSPAN_GENERIC_PATH name the directories that
// hold the package `log` of each build.
#include <Python.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char driver[] = R"PY(
import os, sys, tempfile, traceback
package = tempfile.mkdtemp(prefix="tallyspan-fuzz-")
os.mkdir(os.path.join(package, "generic_log"))
open(os.path.join(package, "generic_log", "__init__.py"), "w").close()
os.symlink(os.path.join(os.environ["TALLYSPAN_GENERIC_PATH"], "log", "tallyspan.so"),
           os.path.join(package, "generic_log", "tallyspan.so"))
sys.path[:0] = [os.environ["TALLYSPAN_FAST_PATH"], package]
import log.tallyspan as fast
import generic_log.tallyspan as generic
assert fast.__file__ != generic.__file__

ALLOWED = (ValueError, IndexError, OverflowError, TypeError, AssertionError)
YEARS = [2024, 2023, 1, 9999, 0, 10000, -1, 2 ** 63]

def outcome(function, *args):
    try:
        result = function(*args)
    except ALLOWED as error:
        entries = [(n, l) for f, l, n, t in traceback.extract_tb(sys.exc_info()[2])
                   if f == "log\\tallyspan.py"]
        return ("raises", type(error).__name__, str(error), entries)
    return ("returns", repr(result))

log_path = os.path.join(package, "run.log")
outputs = [os.path.join(package, "fast.out"), os.path.join(package, "generic.out")]

def converted(module, output):
    if os.path.exists(output):
        os.remove(output)
    result = outcome(module.tallyspan, log_path, output)
    return result, (open(output, "rb").read() if os.path.exists(output) else None)

def check(data):
    year = YEARS[ord(data[0]) % len(YEARS)] if data else 2024
    a = outcome(fast.extract_datetime_from_line, data, year)
    b = outcome(generic.extract_datetime_from_line, data, year)
    if a != b:
        raise AssertionError("parse differs: %r\n%r\n%r" % (data, a, b))
    if a[0] == "returns" and not a[1].startswith("datetime.datetime("):
        raise AssertionError("parse gave %r" % (a,))
    with open(log_path, "wb") as f:
        f.write(data)
    for module in (fast, generic):
        vars(module)["get_log_created_year"] = lambda path, year=year: year
    a = converted(fast, outputs[0])
    b = converted(generic, outputs[1])
    if a != b:
        raise AssertionError("conversion differs: %r\n%r\n%r" % (data, a, b))
)PY";

PyObject* check = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Py_InitializeEx(0);
    PyObject* main_module = PyImport_AddModule("__main__");
    if (PyRun_SimpleString(driver) != 0) std::abort();
    check = PyObject_GetAttrString(main_module, "check");
    if (check == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    PyObject* text = PyString_FromStringAndSize(reinterpret_cast<const char*>(data),
                                                static_cast<Py_ssize_t>(size));
    PyObject* result = text ? PyObject_CallFunctionObjArgs(check, text, nullptr) : nullptr;
    if (result == nullptr) {
        // A difference, or an exception that the behaviour does not allow.
        PyErr_Print();
        std::abort();
    }
    Py_DECREF(result);
    Py_DECREF(text);
    return 0;
}
