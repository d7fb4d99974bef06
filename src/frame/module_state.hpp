// One module's state: everything the module keeps between calls. Each
// module object has its own (inside the module on 3.x, behind a capsule on
// 2.7), so that modules in two interpreters, or two imports of the module
// file, share nothing, and a module's state goes with it.
//
// The bodies reach it through accessors (constants(), cached_builtins(),
// ...) that read the state of the module whose function is running: each
// call of a function object makes its own module's state current on its
// thread for the call and puts the previous one back after, so that a call
// into another module's function, or another interpreter's on another
// thread, sees its own.
#pragma once

#include "bodies/constants.hpp"
#include "bodies/functions.hpp"
#include "interpreter/datetime_type.hpp"
#include "interpreter/fast_facts.hpp"
#include "interpreter/lookup.hpp"

#include <array>
#include <type_traits>

namespace tallyspan {

constexpr int entry_count = function_count + 1;  // and the initialisation

struct ModuleState {
    Constants constants;
    CachedBuiltins builtins;
    DatetimeFacts datetime;
    FastFacts fast;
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

// The current module's state; there is one whenever module code runs.
ModuleState& current_state();

// For a scope, `state` is the current module's state on this thread.
class CurrentState {
public:
    explicit CurrentState(ModuleState* state);
    CurrentState(const CurrentState&) = delete;
    CurrentState& operator=(const CurrentState&) = delete;
    ~CurrentState();

private:
    ModuleState* previous_;
};

// The references the state holds, for the garbage collector, and dropping
// them when the module goes.
int traverse_state(ModuleState& state, visitproc visit, void* arg);
void clear_state(ModuleState& state);

}  // namespace tallyspan
