#include "lookup.hpp"

namespace tallyspan {

Ref lookup_global(const Scope& scope, PyObject* name) {
    if (PyObject* found = PyDict_GetItem(scope.globals, name)) return Ref::borrow(found);
    if (PyObject* builtin = PyObject_GetAttr(scope.builtins, name)) return Ref::steal(builtin);
    // Replaces the AttributeError of the builtins module.
    PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", PyString_AS_STRING(name));
    throw PythonError{};
}

}  // namespace tallyspan
