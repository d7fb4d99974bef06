// Making the module's constants (bodies/constants.hpp), in the order the
// initialisation needs them.
#pragma once

#include "bodies/module_state.hpp"

namespace tallyspan {

// The empty tuple and byte string that code and function objects need, and
// the source file name of the traceback entries.
void make_basic_constants(ModuleState& state);

// Texts and names, then the integers.
void make_text_and_number_constants(ModuleState& state);

// The slices, the tuples and the code objects, each reporting through
// `body` the line of the statement it serves when it cannot be made.
void make_derived_constants(ModuleState& state, Body& body);

}  // namespace tallyspan
