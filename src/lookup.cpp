#include "lookup.hpp"

namespace tallyspan {
namespace {

// A dictionary keeps this lookup for as long as it has held nothing but
// exact byte strings as keys; the first other key replaces it for good.
decltype(PyDictObject::ma_lookup) string_key_lookup = nullptr;

}  // namespace

Ref lookup_global(const Scope& scope, PyObject* name) {
    if (PyObject* found = PyDict_GetItem(scope.globals, name)) return Ref::borrow(found);
    if (PyObject* builtin = PyObject_GetAttr(scope.builtins, name)) return Ref::steal(builtin);
    // Replaces the AttributeError of the builtins module.
    PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", PyString_AS_STRING(name));
    throw PythonError{};
}

bool peek(PyObject* dict, PyObject* name, PyObject*& found) {
    if (!PyDict_CheckExact(dict) ||
        reinterpret_cast<PyDictObject*>(dict)->ma_lookup != string_key_lookup) {
        return false;
    }
    found = PyDict_GetItem(dict, name);
    return true;
}

void learn_string_key_lookup() {
    if (string_key_lookup != nullptr) return;
    Ref fresh = Ref::steal(PyDict_New());
    string_key_lookup = reinterpret_cast<PyDictObject*>(fresh.get())->ma_lookup;
}

}  // namespace tallyspan
