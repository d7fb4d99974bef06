// libFuzzer target: arbitrary bytes through log.tallyspan, the normal build
// against the build without fast paths, in one embedded interpreter; built
// for each edition (fuzz_tallyspan for 2.7, fuzz_tallyspan3 for 3.x).
//
// The checks themselves are Python, in fuzz_tallyspan.py beside this file
// (its path is built in): every input goes through them as it always did,
// as one line and as one log, and an input that starts with a marker byte
// also chooses a hostile caller: colliding keys in the keyword dictionary,
// in the module namespace or in a stand-in `datetime` module, the year's
// type, or a SIGALRM timer. Any difference aborts, which libFuzzer reports
// with the input.
//
//     fuzz_tallyspan [libFuzzer options] [corpus directories]
//
// TALLYSPAN_FAST_PATH and TALLYSPAN_GENERIC_PATH name the directories that
// hold the package `log` of each build.
#include <Python.h>

#include <signal.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>

namespace {

PyObject* check = nullptr;

// libFuzzer's own SIGALRM handler and timer (its check for slow inputs),
// put aside while a case runs its own timer.
struct sigaction fuzzer_alarm_action;
struct itimerval fuzzer_alarm_timer;

// call(function, args, kwargs): the call with this very keyword dictionary.
// A call statement with **kwargs may hand the callee a copy, and the hostile
// keys must act on the dictionary that the callee searches.
PyObject* call(PyObject*, PyObject* args) {
    PyObject* function;
    PyObject* positional;
    PyObject* keywords;
    if (!PyArg_ParseTuple(args, "OO!O!", &function, &PyTuple_Type, &positional, &PyDict_Type,
                          &keywords)) {
        return nullptr;
    }
    return PyObject_Call(function, positional, keywords);
}

// plain_lookup(dict): once a key that is not an exact str has been in a
// dictionary, the 2.7 interpreter searches it with the general comparison
// for good. When only exact str keys are left, this gives the dictionary
// back the string-only search, so that a namespace put back after a hostile
// case is the same, to the fast paths too, as it was before. (A 3.x
// dictionary needs nothing: the fast paths look at its keys as they are.)
PyObject* plain_lookup(PyObject*, PyObject* dict) {
    if (!PyDict_CheckExact(dict)) {
        PyErr_SetString(PyExc_TypeError, "plain_lookup() takes a dict");
        return nullptr;
    }
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(dict, &position, &key, &value)) {
#if PY_MAJOR_VERSION >= 3
        if (!PyUnicode_CheckExact(key)) {
#else
        if (!PyString_CheckExact(key)) {
#endif
            PyErr_SetString(PyExc_ValueError, "plain_lookup(): a key is not an exact str");
            return nullptr;
        }
    }
#if PY_MAJOR_VERSION < 3
    PyObject* fresh = PyDict_New();
    if (fresh == nullptr) return nullptr;
    reinterpret_cast<PyDictObject*>(dict)->ma_lookup =
        reinterpret_cast<PyDictObject*>(fresh)->ma_lookup;
    Py_DECREF(fresh);
#endif
    Py_RETURN_NONE;
}

PyObject* save_alarm(PyObject*, PyObject*) {
    sigaction(SIGALRM, nullptr, &fuzzer_alarm_action);
    getitimer(ITIMER_REAL, &fuzzer_alarm_timer);
    Py_RETURN_NONE;
}

// The interpreter's handler stays registered with the signal module, which
// installs it again at the next signal.signal(); only libFuzzer's comes back.
PyObject* restore_alarm(PyObject*, PyObject*) {
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &fuzzer_alarm_action, nullptr);
    if (fuzzer_alarm_timer.it_value.tv_sec == 0 && fuzzer_alarm_timer.it_value.tv_usec == 0) {
        fuzzer_alarm_timer.it_value = fuzzer_alarm_timer.it_interval;
    }
    setitimer(ITIMER_REAL, &fuzzer_alarm_timer, nullptr);
    Py_RETURN_NONE;
}

// run_handlers(): runs the Python handlers of signals that have arrived.
// The interpreter queues that for its loop, but drops the request when a
// signal comes while it is running an earlier one: the handler would then
// run at the next check for signals, which may be in the next case.
PyObject* run_handlers(PyObject*, PyObject*) {
    if (PyErr_CheckSignals() != 0) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef helpers[] = {
    {"call", call, METH_VARARGS, nullptr},
    {"plain_lookup", plain_lookup, METH_O, nullptr},
    {"save_alarm", save_alarm, METH_NOARGS, nullptr},
    {"restore_alarm", restore_alarm, METH_NOARGS, nullptr},
    {"run_handlers", run_handlers, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#if PY_MAJOR_VERSION >= 3
PyModuleDef helpers_module = {PyModuleDef_HEAD_INIT, "_fuzz", nullptr, -1, helpers};

PyObject* init_helpers() { return PyModule_Create(&helpers_module); }
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#if PY_MAJOR_VERSION >= 3
    if (PyImport_AppendInittab("_fuzz", init_helpers) != 0) std::abort();
    Py_InitializeEx(0);
#else
    Py_InitializeEx(0);
    if (Py_InitModule("_fuzz", helpers) == nullptr) std::abort();
#endif
    std::FILE* driver = std::fopen(TALLYSPAN_FUZZ_DRIVER, "r");
    if (driver == nullptr) {
        std::perror(TALLYSPAN_FUZZ_DRIVER);
        std::abort();
    }
    if (PyRun_SimpleFileEx(driver, TALLYSPAN_FUZZ_DRIVER, 1) != 0) std::abort();
    check = PyObject_GetAttrString(PyImport_AddModule("__main__"), "check");
    if (check == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    PyObject* text = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data),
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
