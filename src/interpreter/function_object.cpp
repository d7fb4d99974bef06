/*
 * Creates and dismantles function objects. Allocation and tracking are separate steps, so the
 * caller fills the fields before the collector can traverse them, and the final release reuses the
 * clear slot before dropping the rest.
 */
#include "interpreter/function_object.hpp"

namespace tallyspan {

Ref new_function_object(PyObject* type) {
    FunctionObject* function =
        PyObject_GC_New(FunctionObject, reinterpret_cast<PyTypeObject*>(type));
    if (function == nullptr) throw_pending();
    // PyObject_GC_New leaves these fields uninitialised. Nulling them lets free_function_fields
    // run on an object that is only partly filled, since Py_CLEAR skips null.
    function->definition = nullptr;
    function->state = nullptr;
    function->state_owner = nullptr;
    function->name = nullptr;
    function->module_name = nullptr;
    function->doc = nullptr;
    function->globals = nullptr;
    function->builtins = nullptr;
    function->code = nullptr;
    function->dict = nullptr;
    return Ref::steal(reinterpret_cast<PyObject*>(function));
}

PyObject* get_none(PyObject*, void*) { Py_RETURN_NONE; }

void track_function(PyObject* function) { PyObject_GC_Track(function); }

int traverse_function(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* function = as_function(self);
    // Visited so that the collector can see cycles through the owner, but not dropped by
    // clear_function, so `state` stays valid until free_function_fields.
    Py_VISIT(function->state_owner);
    Py_VISIT(function->globals);
    Py_VISIT(function->builtins);
    Py_VISIT(function->doc);
    Py_VISIT(function->dict);
    return 0;
}

int clear_function(PyObject* self) {
    FunctionObject* function = as_function(self);
    Py_CLEAR(function->globals);
    Py_CLEAR(function->builtins);
    Py_CLEAR(function->doc);
    Py_CLEAR(function->dict);
    return 0;
}

// What clear_function leaves: references that form no cycle, and the
// state's owner, last, for the others may be its constants.
void free_function_fields(PyObject* self) {
    FunctionObject* function = as_function(self);
    clear_function(self);
    Py_CLEAR(function->name);
    Py_CLEAR(function->module_name);
    Py_CLEAR(function->code);
    Py_CLEAR(function->state_owner);
}

}  // namespace tallyspan
