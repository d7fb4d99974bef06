// The module's entry as the interpreter's loader calls it, and the module
// run as a program's main module. What the frame provides is one
// definition; how the interpreter makes the module from it differs:
// - 2.7 (single-phase): the entry creates the module, gives it its state
//   (held by a capsule, which the module's function objects hold in turn)
//   and executes it at once;
// - 3.x (multi-phase): the entry only checks the version and hands the
//   loader the definition; the loader creates the module, with its state
//   inside, and executes it. Each interpreter and each import gets a module
//   and a state of its own. (python2/module_entry.cpp,
//   python3/module_entry.cpp.)
#pragma once

#include "interpreter/capabilities.hpp"
#include "interpreter/ref.hpp"

#include <cstddef>

namespace tallyspan {

struct ModuleDefinition {
    const char* name;         // the module's own name, without its package
    std::size_t state_size;   // zeroed memory is an empty state
    // Warns when the running interpreter is not the one the module is built
    // for; false when the warning was raised as an error.
    bool (*check_version)() noexcept;
    // Fills the module; `state_owner` is the object whose life is the
    // state's (the module itself on 3.x). False with an exception pending.
    bool (*execute)(PyObject* module, PyObject* state_owner, void* state) noexcept;
    // For the cyclic garbage collector, and when the state goes: the
    // references it holds.
    int (*traverse)(void* state, visitproc visit, void* arg);
    void (*clear)(void* state);
};

// The loader's entry: on 3.x the definition for the loader (NULL on
// failure, an exception pending); on 2.7 nothing, the module created and
// registered.
PyObject* enter_module(const ModuleDefinition& definition) noexcept;

// The module made and executed for a program that embeds the interpreter,
// as its main module, unregistered on 3.x (where the entry makes none).
// Returns with the exception of a failure pending.
void run_module_as_main(const ModuleDefinition& definition) noexcept;

// The version this module is built for and the running interpreter's, as
// far as the check compares them, and whether they are the same: on 2.7 the
// first three characters, of which the first and third are compared, as
// the interpreter's own extension modules do; on 3.x the major and minor
// version, up to the second dot, whose minor version may have two digits.
bool same_version(char (&built_for)[8], char (&running)[8]);

// The state that a state owner (see above) holds.
void* state_of_owner(PyObject* owner);

}  // namespace tallyspan

// Defines the exported entry the loader looks for, for this definition:
// `inittallyspan` on 2.7, `PyInit_tallyspan` on 3.x.
#if TALLYSPAN_HAS_MULTI_PHASE_INIT
#define TALLYSPAN_DEFINE_MODULE_ENTRY(definition)                               \
    extern "C" __attribute__((visibility("default"))) PyObject* PyInit_tallyspan() { \
        return tallyspan::enter_module(definition);                             \
    }
#else
#define TALLYSPAN_DEFINE_MODULE_ENTRY(definition)                               \
    extern "C" __attribute__((visibility("default"))) void inittallyspan() {    \
        tallyspan::enter_module(definition);                                    \
    }
#endif
