// How the bodies reach module-level names and the builtins they use.
#pragma once

#include "interpreter/ref.hpp"

namespace tallyspan {

// What the bodies keep of their module (bodies/module_state.hpp); this
// layer only carries it.
struct ModuleState;

// The namespace a function runs in, the builtins module found when it was
// made, and its module's state. Borrowed from the function object, which
// holds all three for as long as it lives.
struct Scope {
    PyObject* globals;
    PyObject* builtins;
    ModuleState* state;
};

// The module namespace as it is now, then the builtins module; otherwise
// NameError "name '...' is not defined". Nothing is cached between uses, so
// rebinding a name in the namespace changes what the next use finds.
Ref lookup_global(const Scope& scope, Borrowed name);

// The builtin `name` of `builtins`, reported as the lookup above reports a
// missing name.
Ref lookup_builtin(Borrowed builtins, Borrowed name);

// The builtins `exit` and `open` as found by a module's initialisation;
// used in place of a lookup. Set before any function object exists, and
// held by the module's state.
struct CachedBuiltins {
    PyObject* exit = nullptr;
    PyObject* open = nullptr;
};

// `dict[key]` as a borrowed-free lookup: the value held, or empty when the
// key is absent. An error of a key's __hash__ or __eq__ is swallowed, as
// the module's lookups always have, and reported nowhere (3.13's
// PyDict_GetItem would report it to sys.unraisablehook).
Ref dict_get(Borrowed dict, Borrowed key);

// A dictionary lookup that is certain to run no Python code, so that nobody
// can tell that it happened: it is made only when every key of `dict` is an
// exact byte string, as the interned `name` is, for the interpreter then
// compares bytes alone. Returns false, having looked at nothing, otherwise.
// `found` (NULL when absent) is borrowed, and good only until the next call
// that can run Python code.
bool peek(PyObject* dict, PyObject* name, PyObject*& found);

// Learns how the interpreter looks up a dictionary whose keys are all exact
// byte strings; the initialisation calls it before any fast path can run.
void learn_string_key_lookup();

}  // namespace tallyspan
