// The module's own function objects as the bodies recognise them, from the
// layout that the interpreter layer gives them (interpreter/function_object.hpp).
#include "bodies/functions.hpp"

#include "bodies/module_state.hpp"
#include "interpreter/function_object.hpp"

namespace tallyspan {

const FunctionDefinition& definition_of_function(PyObject* function) {
    return *static_cast<const FunctionDefinition*>(as_function(function)->definition);
}

bool is_own_function(const ModuleState& state, PyObject* object, Entry entry) {
    return Py_TYPE(object) == reinterpret_cast<PyTypeObject*>(state.function_type) &&
           definition_of_function(object).entry == entry;
}

Scope scope_of_own_function(PyObject* function) {
    const FunctionObject* own = as_function(function);
    return Scope{own->globals, own->builtins, static_cast<ModuleState*>(own->state)};
}

}  // namespace tallyspan
