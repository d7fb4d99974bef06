#include "interpreter/lookup.hpp"

namespace tallyspan {
namespace {

CachedBuiltins the_cached_builtins;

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

}  // namespace tallyspan
