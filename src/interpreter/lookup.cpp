#include "interpreter/lookup.hpp"

namespace tallyspan {
namespace {

CachedBuiltins the_cached_builtins;

// A dictionary keeps this lookup for as long as it has held nothing but
// exact byte strings as keys; the first other key replaces it for good.
decltype(PyDictObject::ma_lookup) string_key_lookup = nullptr;

}  // namespace

Ref lookup_global(const Scope& scope, Borrowed name) {
    if (PyObject* found = PyDict_GetItem(scope.globals, name.get())) return Ref::borrow(found);
    return lookup_builtin(scope.builtins, name);
}

Ref lookup_builtin(Borrowed builtins, Borrowed name) {
    if (PyObject* builtin = PyObject_GetAttr(builtins.get(), name.get())) return Ref::steal(builtin);
    // Replaces the AttributeError of the builtins module.
    raise_name_error(name.get());
}

const CachedBuiltins& cached_builtins() { return the_cached_builtins; }

void cache_builtins(Ref exit, Ref open) {
    Py_XDECREF(the_cached_builtins.exit);
    the_cached_builtins.exit = exit.release();
    Py_XDECREF(the_cached_builtins.open);
    the_cached_builtins.open = open.release();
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
