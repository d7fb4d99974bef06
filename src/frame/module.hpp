// The module's entry and what a program that hosts it needs.
#pragma once

#include "bodies/body.hpp"
#include "interpreter/lookup.hpp"

namespace tallyspan {

// Main-module mode: a program that hosts the module turns it on before it
// calls `inittallyspan`, which then names the module "__main__" and runs
// its command-line block. An ordinary import leaves it off.
void set_main_module_mode(bool on);

// The command-line block, run by the initialisation in main-module mode.
void run_command_line(Body& body, const Scope& scope);

}  // namespace tallyspan

// The entry the interpreter's loader calls: `inittallyspan` on 2.7, which
// leaves the module in the interpreter's module table, and
// `PyInit_tallyspan` on 3.x, which returns it (NULL on failure, an
// exception pending).
#if PY_MAJOR_VERSION >= 3
#define TALLYSPAN_ENTRY PyInit_tallyspan
#define TALLYSPAN_ENTRY_RESULT PyObject*
#else
#define TALLYSPAN_ENTRY inittallyspan
#define TALLYSPAN_ENTRY_RESULT void
#endif
extern "C" __attribute__((visibility("default"))) TALLYSPAN_ENTRY_RESULT TALLYSPAN_ENTRY() noexcept;
