// The layout of the module's function objects, and their type, whose
// attributes and making differ between the interpreters: on 2.7 one static
// type, readied once per process; on 3.x a heap type made for each module
// from its module (python2/function_type.cpp, python3/function_type.cpp).
// What a call does is the frame's (frame/function.cpp).
#pragma once

#include "interpreter/ref.hpp"

namespace tallyspan {

struct FunctionObject {
    PyObject_HEAD
    const void* definition;  // the record of the function (bodies/functions.hpp)
    void* state;             // its module's state, which state_owner holds
    PyObject* state_owner;
    PyObject* name;
    PyObject* module_name;
    PyObject* doc;
    PyObject* globals;
    PyObject* builtins;
    PyObject* code;
    PyObject* dict;  // attributes set on it (3.x), made when first needed
};

inline FunctionObject* as_function(PyObject* object) {
    return reinterpret_cast<FunctionObject*>(object);
}

// The attributes of the interpreter's own functions that both types have,
// for their member tables (structmember.h).
#define TALLYSPAN_FUNCTION_MEMBER(name, field) \
    {const_cast<char*>(name), T_OBJECT, offsetof(FunctionObject, field), READONLY, nullptr}
#define TALLYSPAN_SHARED_FUNCTION_MEMBERS                 \
    TALLYSPAN_FUNCTION_MEMBER("__name__", name),          \
    TALLYSPAN_FUNCTION_MEMBER("__qualname__", name),      \
    TALLYSPAN_FUNCTION_MEMBER("__module__", module_name), \
    TALLYSPAN_FUNCTION_MEMBER("__doc__", doc),            \
    TALLYSPAN_FUNCTION_MEMBER("__globals__", globals),    \
    TALLYSPAN_FUNCTION_MEMBER("__code__", code)

// The getter of the attributes that are always None (__defaults__, ...).
PyObject* get_none(PyObject* self, void* closure);

// What the frame gives the type.
struct FunctionTypeSlots {
    ternaryfunc call;
    reprfunc repr;
    PyCFunction reduce;  // METH_NOARGS
};

// A new reference to the type of `module`'s function objects.
Ref new_function_type(const FunctionTypeSlots& slots, PyObject* module);

// A new function object of `type` with every field empty, tracked by the
// garbage collector once the caller has filled it (track_function).
Ref new_function_object(PyObject* type);
void track_function(PyObject* function);

// The slots that the two types share.
int traverse_function(PyObject* self, visitproc visit, void* arg);
int clear_function(PyObject* self);
// Drops every reference of a function object that is going.
void free_function_fields(PyObject* self);

}  // namespace tallyspan
