// One module's state: everything the module keeps between calls. Each
// module object has its own (inside the module on 3.x, behind a capsule on
// 2.7), so that modules in two interpreters, or two imports of the module
// file, share nothing, and a module's state goes with it.
//
// It travels with the call: a function object holds its module's state,
// and its call hands it down in the Scope (interpreter/lookup.hpp) to the
// body and everything the body calls. (Made and traversed by the frame,
// frame/module_state.cpp.)
#pragma once

#include "bodies/constants.hpp"
#include "bodies/functions.hpp"
#include "interpreter/datetime_type.hpp"
#include "interpreter/lookup.hpp"

#include <array>
#include <type_traits>

namespace tallyspan {

constexpr int entry_count = function_count + 1;  // and the initialisation

struct ModuleState {
    Constants constants;
    CachedBuiltins builtins;
    DatetimeFacts datetime;
    PyObject* function_type = nullptr;
    // Where the module is not executed from a definition (2.7): the module
    // itself, which a ready module holds for as long as its functions live.
    PyObject* module = nullptr;
    // A code object for each (traceback name, line) pair, made on first use.
    std::array<std::array<PyObject*, highest_line + 1>, entry_count> entry_codes{};
};
// The interpreter hands the state over as zeroed memory, and frees it
// without running a destructor.
static_assert(std::is_trivially_destructible_v<ModuleState>);

}  // namespace tallyspan
