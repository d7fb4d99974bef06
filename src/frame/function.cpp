// Function objects: attributes as the interpreter's own functions expose
// them, argument binding with this module's messages, and the boundary
// where a body's PythonError becomes a traceback entry and a NULL result.
#include "frame/function.hpp"

#include "bodies/constants.hpp"
#include "interpreter/objects.hpp"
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
    PyObject* dict;  // attributes set on it (3.x), made when first needed
};

FunctionObject* as_function(PyObject* object) { return reinterpret_cast<FunctionObject*>(object); }

// --- Argument binding -----------------------------------------------------

[[noreturn]] void raise_count_error(const FunctionDefinition& definition, Py_ssize_t given) {
    raise_format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 definition.name, "exactly", static_cast<Py_ssize_t>(definition.argument_count),
                 definition.argument_count == 1 ? "" : "s", given);
}

#if PY_MAJOR_VERSION >= 3

// Whether a keyword names the parameter: the very object, or a `str` of the
// same characters (compared as characters, which runs no Python code).
bool keyword_names(PyObject* key, PyObject* parameter) {
    return key == parameter || (PyUnicode_Check(key) && PyUnicode_Compare(key, parameter) == 0);
}

bool is_keyword_text(PyObject* key) { return PyUnicode_Check(key); }

// `start`, then the first `limit` characters of the key (all when
// negative), then a closing quote.
Ref keyword_message(Ref start, PyObject* key, Py_ssize_t limit) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(key);
    Ref shown = Ref::steal(PyUnicode_Substring(key, 0, limit >= 0 && limit < length ? limit : length));
    Ref quote = new_text("'");
    Ref with_key = Ref::steal(PyUnicode_Concat(start.get(), shown.get()));
    return Ref::steal(PyUnicode_Concat(with_key.get(), quote.get()));
}

#else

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

bool is_keyword_text(PyObject* key) { return PyString_Check(key) || PyUnicode_Check(key); }

// `start`, then the first `limit` bytes of the key (all when negative): its
// bytes, or a unicode key in the interpreter's default encoding (which may
// fail, and then that error is the binding's error); then a closing quote.
Ref keyword_message(Ref start, PyObject* key, Py_ssize_t limit) {
    Ref text = PyUnicode_Check(key) ? Ref::steal(PyUnicode_AsEncodedString(key, nullptr, nullptr))
                                    : Ref::borrow(key);
    const Py_ssize_t size = PyString_GET_SIZE(text.get());
    PyObject* joined = start.release();
    PyString_ConcatAndDel(&joined, PyString_FromStringAndSize(
        PyString_AS_STRING(text.get()), limit >= 0 && limit < size ? limit : size));
    PyString_ConcatAndDel(&joined, PyString_FromString("'"));
    return Ref::steal(joined);
}

#endif

[[noreturn]] void raise_keyword_error(const FunctionDefinition& definition, PyObject* key,
                                      bool bound_by_position) {
    if (!is_keyword_text(key)) {
        raise_format(PyExc_TypeError, "%.200s() keywords must be strings", definition.name);
    }
    // The key goes into the message whole, NUL characters included, which
    // a C format would cut short.
    Ref message = bound_by_position
        ? keyword_message(format_text("%s() got multiple values for keyword argument '",
                                      definition.name), key, -1)
        : keyword_message(format_text("%.200s() got an unexpected keyword argument '",
                                      definition.name), key, 200);
    raise_object(PyExc_TypeError, message.get());
}

// Fills `bound` with one argument per parameter, each held by a reference
// of its own: looking a name up in the keyword dictionary compares keys, and
// a key's __eq__ may take any other entry out of the dictionary.
void bind_arguments(const FunctionDefinition& definition, PyObject* positional, PyObject* keywords,
                    Ref* bound) {
    const Py_ssize_t wanted = definition.argument_count;
    const Py_ssize_t given = PyTuple_GET_SIZE(positional);
    // The local names begin with the parameters' names.
    PyObject* const parameters = constants().local_names[static_cast<int>(definition.entry)];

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
        bind_arguments(definition, positional, keywords, bound);
        const Borrowed arguments[2] = {bound[0], bound[1]};
        return definition.body(body, scope, arguments).release();
    } catch (...) {
        set_pending_from_current_exception();
    }
    add_traceback_entry(body.entry(), body.line(), function->globals);
    return nullptr;
}

PyObject* function_repr(PyObject* self) {
    try {
        return format_text("<function %s at %p>", as_function(self)->definition->name,
                           static_cast<void*>(self)).release();
    } catch (const PythonError&) {
        return nullptr;
    }
}

// A function stored on a class binds as a method, as the interpreter's own
// functions do (on 3.x, taken from the class it is the function itself).
PyObject* function_get(PyObject* self, PyObject* instance, PyObject* owner) {
    if (instance == Py_None) instance = nullptr;
#if PY_MAJOR_VERSION >= 3
    static_cast<void>(owner);
    if (instance == nullptr) return Ref::borrow(self).release();
    return PyMethod_New(self, instance);
#else
    return PyMethod_New(self, instance, owner);
#endif
}

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* function = as_function(self);
    Py_VISIT(function->globals);
    Py_VISIT(function->builtins);
    Py_VISIT(function->doc);
    Py_VISIT(function->dict);
    return 0;
}

int function_clear(PyObject* self) {
    FunctionObject* function = as_function(self);
    Py_CLEAR(function->globals);
    Py_CLEAR(function->builtins);
    Py_CLEAR(function->doc);
    Py_CLEAR(function->dict);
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

// The attributes of the interpreter's own functions: on 2.7 under both
// spellings, on 3.x under the one it has.
#define TALLYSPAN_MEMBER(name, field) \
    {const_cast<char*>(name), T_OBJECT, offsetof(FunctionObject, field), READONLY, nullptr}
PyMemberDef function_members[] = {
    TALLYSPAN_MEMBER("__name__", name),
    TALLYSPAN_MEMBER("__qualname__", name),
    TALLYSPAN_MEMBER("__module__", module_name),
    TALLYSPAN_MEMBER("__doc__", doc),
    TALLYSPAN_MEMBER("__globals__", globals),
    TALLYSPAN_MEMBER("__code__", code),
#if PY_MAJOR_VERSION < 3
    TALLYSPAN_MEMBER("func_name", name),
    TALLYSPAN_MEMBER("func_doc", doc),
    TALLYSPAN_MEMBER("func_globals", globals),
    TALLYSPAN_MEMBER("func_code", code),
#endif
    {nullptr, 0, 0, 0, nullptr},
};
#undef TALLYSPAN_MEMBER

PyGetSetDef function_getset[] = {
    {const_cast<char*>("__defaults__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("__closure__"), get_none, nullptr, nullptr, nullptr},
#if PY_MAJOR_VERSION >= 3
    {const_cast<char*>("__kwdefaults__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("__dict__"), PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
#else
    {const_cast<char*>("func_defaults"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("func_closure"), get_none, nullptr, nullptr, nullptr},
#endif
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Filled in by ready_function_type(): the slots by name, which the two
// editions' type objects lay out differently.
PyTypeObject function_type = {PyVarObject_HEAD_INIT(nullptr, 0)};

}  // namespace

bool is_own_function(PyObject* object, Entry entry) {
    return Py_TYPE(object) == &function_type && as_function(object)->definition->entry == entry;
}

Scope scope_of_own_function(PyObject* function) {
    return Scope{as_function(function)->globals, as_function(function)->builtins};
}

bool ready_function_type() {
    PyTypeObject& type = function_type;
    if (type.tp_flags & Py_TPFLAGS_READY) return true;
    type.tp_name = "log.tallyspan.function";
    type.tp_basicsize = sizeof(FunctionObject);
    type.tp_dealloc = function_dealloc;
    type.tp_repr = function_repr;
    type.tp_call = function_call;
    type.tp_getattro = PyObject_GenericGetAttr;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_traverse = function_traverse;
    type.tp_clear = function_clear;
    type.tp_methods = function_methods;
    type.tp_members = function_members;
    type.tp_getset = function_getset;
    type.tp_descr_get = function_get;
#if PY_MAJOR_VERSION >= 3
    type.tp_setattro = PyObject_GenericSetAttr;
    type.tp_dictoffset = offsetof(FunctionObject, dict);
#endif
    // tp_new stays empty: the type's objects are made only by the module.
    return PyType_Ready(&type) == 0;
}

Ref make_function(int index, const Scope& scope) {
    const Constants& c = constants();
    const FunctionDefinition& definition = function_definitions[index];
    Ref doc = definition.doc != nullptr ? new_text(definition.doc) : Ref::borrow(Py_None);
    FunctionObject* function = PyObject_GC_New(FunctionObject, &function_type);
    if (function == nullptr) throw_pending();
    function->definition = &definition;
    function->name = Ref::borrow(c.function_names[index]).release();
    function->module_name = Ref::borrow(c.module_full_name).release();
    function->doc = doc.release();
    function->globals = Ref::borrow(scope.globals).release();
    function->builtins = Ref::borrow(scope.builtins).release();
    function->code = Ref::borrow(c.codes[index]).release();
    function->dict = nullptr;
    PyObject_GC_Track(reinterpret_cast<PyObject*>(function));
    return Ref::steal(reinterpret_cast<PyObject*>(function));
}

}  // namespace tallyspan
