// The type of the module's function objects.
#pragma once

#include "bodies/functions.hpp"

namespace tallyspan {

// Readies the type; returns false with an exception set on failure.
bool ready_function_type();

// A new function object for `function_definitions[index]`, running in `scope`
// (whose namespace and builtins module it holds references to).
Ref make_function(int index, const Scope& scope);

}  // namespace tallyspan
