// The module's entry and what a program that hosts it needs.
#pragma once

#include "bodies/body.hpp"
#include "interpreter/lookup.hpp"
#include "interpreter/module_entry.hpp"

namespace tallyspan {

// Main-module mode: a program that hosts the module turns it on before it
// runs the module (run_module_as_main), whose initialisation then names
// the module "__main__" and runs its command-line block. An ordinary import
// leaves it off.
void set_main_module_mode(bool on);

// The module as the interpreter makes it: its state and its
// initialisation.
const ModuleDefinition& module_definition();

// The command-line block, run by the initialisation in main-module mode.
void run_command_line(Body& body, const Scope& scope);

}  // namespace tallyspan
