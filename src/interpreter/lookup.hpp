// How the bodies reach module-level names and the builtins they use.
#pragma once

#include "interpreter/ref.hpp"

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
Ref lookup_global(const Scope& scope, Borrowed name);

// The builtin `name` of `builtins`, reported as the lookup above reports a
// missing name.
Ref lookup_builtin(Borrowed builtins, Borrowed name);

// The builtins `exit` and `open` as found by the last initialisation that
// got that far; used in place of a lookup. They are replaced only by new
// values, so once a function object exists (which is later in the
// sequence) they are never empty. Plain pointers: they are held for the
// life of the process, and must not be released by a destructor that runs
// after the interpreter has gone.
struct CachedBuiltins {
    PyObject* exit = nullptr;
    PyObject* open = nullptr;
};
const CachedBuiltins& cached_builtins();
void cache_builtins(Ref exit, Ref open);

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
