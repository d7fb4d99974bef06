// Dictionary lookups that run no Python code, on a 3.x interpreter. When
// every key of a dictionary is an exact `str`, a lookup by an exact `str`
// compares characters alone: no key's __eq__ can run. The keys are walked
// to find that out, and the finding is kept for as long as the dictionary
// stays unchanged, which the interpreter tells (python3/dict_changes.hpp).
#include "interpreter/lookup.hpp"
#include "interpreter/python3/dict_changes.hpp"

namespace tallyspan {
namespace {

bool keys_are_exact_text(PyObject* dict) {
    if (known_exact_text_keys(dict)) return true;
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
    }
    remember_exact_text_keys(dict);
    return true;
}

}  // namespace

bool peek(PyObject* dict, PyObject* name, PyObject*& found) {
    if (!PyDict_CheckExact(dict) || !PyUnicode_CheckExact(name) || !keys_are_exact_text(dict)) {
        return false;
    }
    found = PyDict_GetItemWithError(dict, name);
    if (found == nullptr && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

}  // namespace tallyspan
