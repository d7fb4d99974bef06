// How the bodies reach module-level names.
#pragma once

#include "ref.hpp"

namespace tallyspan {

// The namespace a function runs in and the builtins module found when it was
// made. Borrowed from the function object, which holds both for as long as
// it lives.
struct Scope {
    PyObject* globals;
    PyObject* builtins;
};

// The module namespace as it is now, then the builtins module; otherwise
// NameError "name '...' is not defined". Nothing is cached between uses, so
// rebinding a name in the namespace changes what the next use finds.
Ref lookup_global(const Scope& scope, PyObject* name);

}  // namespace tallyspan
