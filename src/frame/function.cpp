// Function objects: attributes as the interpreter's own functions expose
// them, argument binding with this module's messages, and the boundary
// where a body's PythonError becomes a traceback entry and a NULL result.
#include "frame/function.hpp"

#include "bodies/constants.hpp"
#include "bodies/module_state.hpp"
#include "interpreter/function_object.hpp"
#include "interpreter/objects.hpp"
#include "interpreter/ops.hpp"

namespace tallyspan {
namespace {

// --- Argument binding -----------------------------------------------------

[[noreturn]] void raise_count_error(const FunctionDefinition& definition, Py_ssize_t given) {
    raise_format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 definition.name, "exactly", static_cast<Py_ssize_t>(definition.argument_count),
                 definition.argument_count == 1 ? "" : "s", given);
}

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

// For a call with a keyword dictionary: fills `bound` with one argument per
// parameter, each held by a reference of its own: looking a name up in the
// dictionary compares keys, and a key's __eq__ may take any other entry out
// of the dictionary.
void bind_arguments(const FunctionDefinition& definition, const Constants& c, PyObject* positional,
                    PyObject* keywords, Ref* bound) {
    const Py_ssize_t wanted = definition.argument_count;
    const Py_ssize_t given = PyTuple_GET_SIZE(positional);
    // The local names begin with the parameters' names.
    PyObject* const parameters = c.local_names[static_cast<int>(definition.entry)];

    if (given > wanted) raise_count_error(definition, given);
    for (Py_ssize_t i = 0; i < given; ++i) bound[i] = Ref::borrow(PyTuple_GET_ITEM(positional, i));

    // The entries as the call handed them over: what the lookups' callbacks
    // do to the dictionary does not change how many there were to bind.
    const Py_ssize_t entries = PyDict_Size(keywords);
    Py_ssize_t used = 0;
    for (Py_ssize_t i = given; i < wanted; ++i) {
        bound[i] = dict_get(keywords, PyTuple_GET_ITEM(parameters, i));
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
    const FunctionDefinition& definition = definition_of_function(self);
    // Its own module's state, for this call and the traceback entry it may
    // add.
    ModuleState& state = *static_cast<ModuleState*>(function->state);
    const Scope scope{function->globals, function->builtins, &state};
    Body body(definition.entry, definition.def_line);
    try {
        if (keywords == nullptr) {
            // The caller holds the tuple for the call, and a tuple's items
            // stay as they are: the arguments need no references of their own.
            const Py_ssize_t given = PyTuple_GET_SIZE(positional);
            if (given != definition.argument_count) raise_count_error(definition, given);
            const Borrowed arguments[2] = {
                PyTuple_GET_ITEM(positional, 0),
                definition.argument_count > 1 ? PyTuple_GET_ITEM(positional, 1) : nullptr};
            return definition.body(body, scope, arguments).release();
        }
        // Held for the call: the body's callbacks could change the keyword
        // dictionary that some of them came from.
        Ref bound[2];
        bind_arguments(definition, state.constants, positional, keywords, bound);
        const Borrowed arguments[2] = {bound[0], bound[1]};
        return definition.body(body, scope, arguments).release();
    } catch (...) {
        set_pending_from_current_exception();
    }
    add_traceback_entry(state, body.entry(), body.line(), function->globals);
    return nullptr;
}

PyObject* function_repr(PyObject* self) {
    try {
        return format_text("<function %s at %p>", definition_of_function(self).name,
                           static_cast<void*>(self)).release();
    } catch (const PythonError&) {
        return nullptr;
    }
}

// Pickled by reference, as the interpreter pickles its own module-level
// functions: the plain name, looked up in `__module__` when unpickled, so
// that unpickling gives the object bound there then, and copy.copy and
// copy.deepcopy return the function itself.
PyObject* function_reduce(PyObject* self, PyObject*) {
    return Ref::borrow(as_function(self)->name).release();
}

}  // namespace

void make_function_type(ModuleState& state, PyObject* module) {
    static const FunctionTypeSlots slots{function_call, function_repr, function_reduce};
    state.function_type = new_function_type(slots, module).release();
}

Ref make_function(int index, const Scope& scope, PyObject* state_owner) {
    ModuleState& state = *scope.state;
    const Constants& c = state.constants;
    const FunctionDefinition& definition = function_definitions[index];
    Ref doc = definition.doc != nullptr ? new_text(definition.doc) : Ref::borrow(Py_None);
    Ref made = new_function_object(state.function_type);
    FunctionObject* function = as_function(made.get());
    function->definition = &definition;
    function->state = &state;
    function->state_owner = Ref::borrow(state_owner).release();
    function->name = Ref::borrow(c.function_names[index]).release();
    function->module_name = Ref::borrow(c.module_full_name).release();
    function->doc = doc.release();
    function->globals = Ref::borrow(scope.globals).release();
    function->builtins = Ref::borrow(scope.builtins).release();
    function->code = Ref::borrow(c.codes[index]).release();
    track_function(made.get());
    return made;
}

}  // namespace tallyspan
