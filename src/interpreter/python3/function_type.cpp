// The function type on a 3.x interpreter: a heap type of each module, so
// that every interpreter and every import of the module has its own, with
// the attributes under 3.x's names and an attribute dictionary.
#include "interpreter/function_object.hpp"

#include <structmember.h>

namespace tallyspan {
namespace {

// Taken from a class, the function itself; from an instance, a bound
// method, as with the interpreter's own functions.
PyObject* bind_as_method(PyObject* self, PyObject* instance, PyObject*) {
    if (instance == nullptr || instance == Py_None) return Ref::borrow(self).release();
    return PyMethod_New(self, instance);
}

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    // A heap type's instances hold their type.
    Py_VISIT(Py_TYPE(self));
    return traverse_function(self, visit, arg);
}

void function_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    free_function_fields(self);
    PyObject_GC_Del(self);
    Py_DECREF(type);
}

PyMemberDef function_members[] = {
    TALLYSPAN_SHARED_FUNCTION_MEMBERS,
    {const_cast<char*>("__dictoffset__"), T_PYSSIZET, offsetof(FunctionObject, dict), READONLY,
     nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {const_cast<char*>("__defaults__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("__closure__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("__kwdefaults__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("__dict__"), PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

Ref new_function_type(const FunctionTypeSlots& slots, PyObject* module) {
    // One method table for every type, as the interpreter's own modules
    // have: filled once, even when interpreters with locks of their own
    // make their types at the same time.
    static PyMethodDef function_methods[] = {
        {"__reduce__", nullptr, METH_NOARGS, nullptr},
        {nullptr, nullptr, 0, nullptr},
    };
    static const bool methods_filled = (function_methods[0].ml_meth = slots.reduce, true);
    static_cast<void>(methods_filled);
    PyType_Slot type_slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(function_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(slots.repr)},
        {Py_tp_call, reinterpret_cast<void*>(slots.call)},
        {Py_tp_getattro, reinterpret_cast<void*>(PyObject_GenericGetAttr)},
        {Py_tp_setattro, reinterpret_cast<void*>(PyObject_GenericSetAttr)},
        {Py_tp_traverse, reinterpret_cast<void*>(function_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(clear_function)},
        {Py_tp_methods, function_methods},
        {Py_tp_members, function_members},
        {Py_tp_getset, function_getset},
        {Py_tp_descr_get, reinterpret_cast<void*>(bind_as_method)},
        {0, nullptr},
    };
    // Objects only the module makes, on a type nobody changes, as the
    // interpreter's own static types are.
    PyType_Spec type_shape = {
        "log.tallyspan.function", static_cast<int>(sizeof(FunctionObject)), 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION |
            Py_TPFLAGS_IMMUTABLETYPE,
        type_slots,
    };
    return Ref::steal(PyType_FromModuleAndSpec(module, &type_shape, nullptr));
}

}  // namespace tallyspan
