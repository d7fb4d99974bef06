// What the initialisation keeps for the module besides its constants.
#pragma once

#include "body.hpp"
#include "lookup.hpp"
#include "ref.hpp"

namespace tallyspan {

// The builtins `exit` and `open` as found by the last initialisation that
// got that far. They are replaced only by new values, so once a function
// object exists (which is later in the sequence) they are never empty.
// Plain pointers: they are held for the life of the process, and must not
// be released by a destructor that runs after the interpreter has gone.
struct CachedBuiltins {
    PyObject* exit = nullptr;
    PyObject* open = nullptr;
};

const CachedBuiltins& cached_builtins();

// Main-module mode: a program that hosts the module turns it on before it
// calls `inittallyspan`, which then names the module "__main__" and runs
// its command-line block. An ordinary import leaves it off.
void set_main_module_mode(bool on);

// The command-line block, run by the initialisation in main-module mode.
void run_command_line(Body& body, const Scope& scope);

}  // namespace tallyspan

extern "C" __attribute__((visibility("default"))) void inittallyspan();
