// The module's state (bodies/module_state.hpp) as the module definition
// hands it to the interpreter: the references it holds.
#pragma once

#include "bodies/module_state.hpp"

namespace tallyspan {

// The references the state holds, for the garbage collector, and dropping
// them when the module goes.
int traverse_state(ModuleState& state, visitproc visit, void* arg);
void clear_state(ModuleState& state);

}  // namespace tallyspan
