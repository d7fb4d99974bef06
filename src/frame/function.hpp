// The module's function objects.
#pragma once

#include "bodies/functions.hpp"
#include "bodies/module_state.hpp"

namespace tallyspan {

// The type of the module's function objects, kept in its state.
void make_function_type(ModuleState& state, PyObject* module);

// A new function object for `function_definitions[index]`, running in
// `scope` (whose namespace and builtins module it holds references to),
// of the module whose state is the scope's, which `state_owner` holds.
Ref make_function(int index, const Scope& scope, PyObject* state_owner);

}  // namespace tallyspan
