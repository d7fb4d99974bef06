// Function objects: attributes as the interpreter's own functions expose
// them, argument binding with this module's messages, and the boundary
// where a body's PythonError becomes a traceback entry and a NULL result.
#include "frame/function.hpp"

#include "bodies/constants.hpp"
#include "interpreter/ops.hpp"

#include <structmember.h>

namespace tallyspan {
namespace {

struct FunctionObject {
    PyObject_HEAD
    const FunctionDefinition* definition;
    PyObject* name;
    PyObject* module_name;
    PyObject* doc;
    PyObject* globals;
    PyObject* builtins;
    PyObject* code;
};

FunctionObject* as_function(PyObject* object) { return reinterpret_cast<FunctionObject*>(object); }

// --- Argument binding -----------------------------------------------------

[[noreturn]] void raise_count_error(const FunctionDefinition& definition, Py_ssize_t given) {
    raise_format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 definition.name, "exactly", static_cast<Py_ssize_t>(definition.argument_count),
                 definition.argument_count == 1 ? "" : "s", given);
}

// Whether a keyword names the parameter: the very object, a byte string of
// the same bytes, or a unicode string that compares equal.
bool keyword_names(PyObject* key, PyObject* parameter) {
    if (key == parameter) return true;
    if (PyString_Check(key)) return same_bytes(key, parameter);
    if (PyUnicode_Check(key)) {
        int comparison = PyUnicode_Compare(key, parameter);
        if (comparison == -1 && PyErr_Occurred()) throw_pending();
        return comparison == 0;
    }
    return false;
}

// The keyword as the messages show it: its bytes, or a unicode key in the
// interpreter's default encoding (which may fail, and then that error is
// the binding's error).
Ref keyword_text(PyObject* key) {
    if (PyUnicode_Check(key)) return Ref::steal(PyUnicode_AsEncodedString(key, nullptr, nullptr));
    return Ref::borrow(key);
}

[[noreturn]] void raise_keyword_error(const FunctionDefinition& definition, PyObject* key,
                                      bool bound_by_position) {
    if (!PyString_Check(key) && !PyUnicode_Check(key)) {
        raise_format(PyExc_TypeError, "%.200s() keywords must be strings", definition.name);
    }
    // The key's bytes go into the message whole, NUL bytes included, which
    // a C format would cut short.
    Ref text = keyword_text(key);
    Ref message = bound_by_position
        ? Ref::steal(PyString_FromFormat("%s() got multiple values for keyword argument '",
                                         definition.name))
        : Ref::steal(PyString_FromFormat("%.200s() got an unexpected keyword argument '",
                                         definition.name));
    const Py_ssize_t key_size = PyString_GET_SIZE(text.get());
    PyObject* joined = message.release();
    PyString_ConcatAndDel(&joined, PyString_FromStringAndSize(
        PyString_AS_STRING(text.get()), bound_by_position || key_size < 200 ? key_size : 200));
    PyString_ConcatAndDel(&joined, PyString_FromString("'"));
    message = Ref::steal(joined);
    raise_object(PyExc_TypeError, message.get());
}

// Fills `bound` with one argument per parameter, each held by a reference
// of its own: looking a name up in the keyword dictionary compares keys, and
// a key's __eq__ may take any other entry out of the dictionary.
void bind_arguments(const FunctionDefinition& definition, PyObject* code, PyObject* positional,
                    PyObject* keywords, Ref* bound) {
    const Py_ssize_t wanted = definition.argument_count;
    const Py_ssize_t given = PyTuple_GET_SIZE(positional);
    PyObject* const parameters = reinterpret_cast<PyCodeObject*>(code)->co_varnames;

    if (keywords == nullptr) {
        if (given != wanted) raise_count_error(definition, given);
        for (Py_ssize_t i = 0; i < wanted; ++i) bound[i] = Ref::borrow(PyTuple_GET_ITEM(positional, i));
        return;
    }
    if (given > wanted) raise_count_error(definition, given);
    for (Py_ssize_t i = 0; i < given; ++i) bound[i] = Ref::borrow(PyTuple_GET_ITEM(positional, i));

    // The entries as the call handed them over: what the lookups' callbacks
    // do to the dictionary does not change how many there were to bind.
    const Py_ssize_t entries = PyDict_Size(keywords);
    Py_ssize_t used = 0;
    for (Py_ssize_t i = given; i < wanted; ++i) {
        bound[i] = Ref::borrow(PyDict_GetItem(keywords, PyTuple_GET_ITEM(parameters, i)));
        if (!bound[i]) raise_count_error(definition, i);
        ++used;
    }
    if (entries <= used) return;

    // More entries than parameters taken by keyword: the first entry that
    // names none of them decides the error, in the dictionary's order. A
    // unicode comparison may run a codec, so the entry is held meanwhile.
    Py_ssize_t position = 0;
    PyObject* borrowed_key;
    PyObject* borrowed_value;
    while (PyDict_Next(keywords, &position, &borrowed_key, &borrowed_value)) {
        Ref key = Ref::borrow(borrowed_key);
        Ref value = Ref::borrow(borrowed_value);
        bool matched = false;
        for (Py_ssize_t i = given; i < wanted && !matched; ++i) {
            if (keyword_names(key.get(), PyTuple_GET_ITEM(parameters, i))) {
                bound[i] = std::move(value);
                matched = true;
            }
        }
        if (matched) continue;
        bool bound_by_position = false;
        for (Py_ssize_t i = 0; i < given && !bound_by_position; ++i) {
            bound_by_position = keyword_names(key.get(), PyTuple_GET_ITEM(parameters, i));
        }
        raise_keyword_error(definition, key.get(), bound_by_position);
    }
}

// --- The type's slots -----------------------------------------------------

PyObject* function_call(PyObject* self, PyObject* positional, PyObject* keywords) noexcept {
    // Held for the call, the traceback entry included: a body may drop the
    // namespace's reference to it.
    Ref keep_alive = Ref::borrow(self);
    FunctionObject* function = as_function(self);
    const FunctionDefinition& definition = *function->definition;
    const Scope scope{function->globals, function->builtins};
    Body body(definition.entry, definition.def_line);
    try {
        // Held for the call too: the body's callbacks could change the
        // keyword dictionary that some of them came from.
        Ref bound[2];
        bind_arguments(definition, function->code, positional, keywords, bound);
        const Borrowed arguments[2] = {bound[0], bound[1]};
        return definition.body(body, scope, arguments).release();
    } catch (...) {
        set_pending_from_current_exception();
    }
    add_traceback_entry(body.entry(), body.line(), function->globals);
    return nullptr;
}

PyObject* function_repr(PyObject* self) {
    return PyString_FromFormat("<function %s at %p>", as_function(self)->definition->name,
                               static_cast<void*>(self));
}

// A function stored on a class binds as a method, as the interpreter's own
// functions do.
PyObject* function_get(PyObject* self, PyObject* instance, PyObject* owner) {
    if (instance == Py_None) instance = nullptr;
    return PyMethod_New(self, instance, owner);
}

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* function = as_function(self);
    Py_VISIT(function->globals);
    Py_VISIT(function->builtins);
    Py_VISIT(function->doc);
    return 0;
}

int function_clear(PyObject* self) {
    FunctionObject* function = as_function(self);
    Py_CLEAR(function->globals);
    Py_CLEAR(function->builtins);
    Py_CLEAR(function->doc);
    return 0;
}

void function_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    FunctionObject* function = as_function(self);
    function_clear(self);
    Py_CLEAR(function->name);
    Py_CLEAR(function->module_name);
    Py_CLEAR(function->code);
    PyObject_GC_Del(self);
}

// Pickled by reference, as the interpreter pickles its own module-level
// functions: the plain name, looked up in `__module__` when unpickled, so
// that unpickling gives the object bound there then, and copy.copy and
// copy.deepcopy return the function itself.
PyObject* function_reduce(PyObject* self, PyObject*) {
    return Ref::borrow(as_function(self)->name).release();
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* get_none(PyObject*, void*) {
    Py_RETURN_NONE;
}

// The interpreter's functions answer to both spellings of each attribute.
PyMemberDef function_members[] = {
    {const_cast<char*>("__name__"), T_OBJECT, offsetof(FunctionObject, name), READONLY, nullptr},
    {const_cast<char*>("func_name"), T_OBJECT, offsetof(FunctionObject, name), READONLY, nullptr},
    {const_cast<char*>("__qualname__"), T_OBJECT, offsetof(FunctionObject, name), READONLY, nullptr},
    {const_cast<char*>("__module__"), T_OBJECT, offsetof(FunctionObject, module_name), READONLY, nullptr},
    {const_cast<char*>("__doc__"), T_OBJECT, offsetof(FunctionObject, doc), READONLY, nullptr},
    {const_cast<char*>("func_doc"), T_OBJECT, offsetof(FunctionObject, doc), READONLY, nullptr},
    {const_cast<char*>("__globals__"), T_OBJECT, offsetof(FunctionObject, globals), READONLY, nullptr},
    {const_cast<char*>("func_globals"), T_OBJECT, offsetof(FunctionObject, globals), READONLY, nullptr},
    {const_cast<char*>("__code__"), T_OBJECT, offsetof(FunctionObject, code), READONLY, nullptr},
    {const_cast<char*>("func_code"), T_OBJECT, offsetof(FunctionObject, code), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {const_cast<char*>("__defaults__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("func_defaults"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("__closure__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("func_closure"), get_none, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject function_type = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    "log.tallyspan.function",                 // tp_name
    sizeof(FunctionObject),                   // tp_basicsize
    0,                                        // tp_itemsize
    function_dealloc,                         // tp_dealloc
    nullptr,                                  // tp_print
    nullptr,                                  // tp_getattr
    nullptr,                                  // tp_setattr
    nullptr,                                  // tp_compare
    function_repr,                            // tp_repr
    nullptr,                                  // tp_as_number
    nullptr,                                  // tp_as_sequence
    nullptr,                                  // tp_as_mapping
    nullptr,                                  // tp_hash
    function_call,                            // tp_call
    nullptr,                                  // tp_str
    PyObject_GenericGetAttr,                  // tp_getattro
    nullptr,                                  // tp_setattro
    nullptr,                                  // tp_as_buffer
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,  // tp_flags
    nullptr,                                  // tp_doc
    function_traverse,                        // tp_traverse
    function_clear,                           // tp_clear
    nullptr,                                  // tp_richcompare
    0,                                        // tp_weaklistoffset
    nullptr,                                  // tp_iter
    nullptr,                                  // tp_iternext
    function_methods,                         // tp_methods
    function_members,                         // tp_members
    function_getset,                          // tp_getset
    nullptr,                                  // tp_base
    nullptr,                                  // tp_dict
    function_get,                             // tp_descr_get
    nullptr,                                  // tp_descr_set
    0,                                        // tp_dictoffset
    nullptr,                                  // tp_init
    nullptr,                                  // tp_alloc
    nullptr,                                  // tp_new: made only by the module
    nullptr,                                  // tp_free
    nullptr,                                  // tp_is_gc
    nullptr,                                  // tp_bases
    nullptr,                                  // tp_mro
    nullptr,                                  // tp_cache
    nullptr,                                  // tp_subclasses
    nullptr,                                  // tp_weaklist
    nullptr,                                  // tp_del
    0,                                        // tp_version_tag
};

}  // namespace

bool is_own_function(PyObject* object, Entry entry) {
    return Py_TYPE(object) == &function_type && as_function(object)->definition->entry == entry;
}

Scope scope_of_own_function(PyObject* function) {
    return Scope{as_function(function)->globals, as_function(function)->builtins};
}

bool ready_function_type() { return PyType_Ready(&function_type) == 0; }

Ref make_function(int index, const Scope& scope) {
    const Constants& c = constants();
    const FunctionDefinition& definition = function_definitions[index];
    Ref doc = definition.doc != nullptr ? Ref::steal(PyString_FromString(definition.doc))
                                        : Ref::borrow(Py_None);
    FunctionObject* function = PyObject_GC_New(FunctionObject, &function_type);
    if (function == nullptr) throw_pending();
    function->definition = &definition;
    function->name = Ref::borrow(c.function_names[index]).release();
    function->module_name = Ref::borrow(c.module_full_name).release();
    function->doc = doc.release();
    function->globals = Ref::borrow(scope.globals).release();
    function->builtins = Ref::borrow(scope.builtins).release();
    function->code = Ref::borrow(c.codes[index]).release();
    PyObject_GC_Track(reinterpret_cast<PyObject*>(function));
    return Ref::steal(reinterpret_cast<PyObject*>(function));
}

}  // namespace tallyspan
