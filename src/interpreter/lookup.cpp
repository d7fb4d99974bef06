/*
 * An empty result from dict_get is what sends lookup_global on to the builtins, so a key whose
 * comparison fails there is treated like an absent one.
 */
#include "interpreter/lookup.hpp"

namespace tallyspan {

Ref dict_get(Borrowed dict, Borrowed key) {
#if TALLYSPAN_HAS_DICT_GET_ITEM_REF
    PyObject* found = nullptr;
    // `found` is null after an error too, so both cases return empty.
    if (PyDict_GetItemRef(dict.get(), key.get(), &found) < 0) PyErr_Clear();
    return Ref::steal_or_null(found);
#else
    return Ref::borrow(PyDict_GetItem(dict.get(), key.get()));
#endif
}

Ref lookup_global(const Scope& scope, Borrowed name) {
    if (Ref found = dict_get(scope.globals, name)) return found;
    return lookup_builtin(scope.builtins, name);
}

Ref lookup_builtin(Borrowed builtins, Borrowed name) {
    if (PyObject* builtin = PyObject_GetAttr(builtins.get(), name.get())) {
        return Ref::steal(builtin);
    }
    // Replaces the AttributeError of the builtins module.
    raise_name_error(name.get());
}

}  // namespace tallyspan
