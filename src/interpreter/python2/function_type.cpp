// The function type on the 2.7 interpreter: one static type for the
// process, with the attributes under both of 2.7's spellings.
#include "interpreter/function_object.hpp"

#include <structmember.h>

namespace tallyspan {
namespace {

// A function stored on a class binds as an unbound or bound method, as the
// interpreter's own functions do.
PyObject* bind_as_method(PyObject* self, PyObject* instance, PyObject* owner) {
    if (instance == Py_None) instance = nullptr;
    return PyMethod_New(self, instance, owner);
}

void function_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    free_function_fields(self);
    PyObject_GC_Del(self);
}

PyMemberDef function_members[] = {
    TALLYSPAN_SHARED_FUNCTION_MEMBERS,
    TALLYSPAN_FUNCTION_MEMBER("func_name", name),
    TALLYSPAN_FUNCTION_MEMBER("func_doc", doc),
    TALLYSPAN_FUNCTION_MEMBER("func_globals", globals),
    TALLYSPAN_FUNCTION_MEMBER("func_code", code),
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {const_cast<char*>("__defaults__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("__closure__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("func_defaults"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("func_closure"), get_none, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef function_methods[] = {
    {"__reduce__", nullptr, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject function_type = {PyVarObject_HEAD_INIT(nullptr, 0)};

}  // namespace

Ref new_function_type(const FunctionTypeSlots& slots, PyObject*) {
    PyTypeObject& type = function_type;
    if (!(type.tp_flags & Py_TPFLAGS_READY)) {
        function_methods[0].ml_meth = slots.reduce;
        type.tp_name = "log.tallyspan.function";
        type.tp_basicsize = sizeof(FunctionObject);
        type.tp_dealloc = function_dealloc;
        type.tp_repr = slots.repr;
        type.tp_call = slots.call;
        type.tp_getattro = PyObject_GenericGetAttr;
        type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
        type.tp_traverse = traverse_function;
        type.tp_clear = clear_function;
        type.tp_methods = function_methods;
        type.tp_members = function_members;
        type.tp_getset = function_getset;
        type.tp_descr_get = bind_as_method;
        // tp_new stays empty: the type's objects are made only by the module.
        check(PyType_Ready(&type));
    }
    return Ref::borrow(reinterpret_cast<PyObject*>(&type));
}

}  // namespace tallyspan
