/*
 * Walks the state's reference slots through one shared list, so that the collector's traversal and
 * the final clearing cover the same ones.
 */
#include "frame/module_state.hpp"

namespace tallyspan {
namespace {

// Every reference of the constants, from their lists (bodies/constants.hpp).
template <typename Visit>
void for_each_constant(Constants& c, Visit&& visit) {
    for (PyObject* Constants::*object : object_constants) visit(c.*object);
    for (LineText Constants::*text : line_text_constants) {
        visit((c.*text).as_bytes);
        visit((c.*text).as_text);
    }
    for (int i = 0; i < function_count; ++i) {
        for (FunctionConstants Constants::*objects : function_constants) visit((c.*objects)[i]);
    }
}

// Slots are passed by reference so that clear_state can null them in place; an owned reference
// left out here is neither reported nor released.
template <typename Visit>
void for_each_reference(ModuleState& state, Visit&& visit) {
    for_each_constant(state.constants, visit);
    visit(state.builtins.exit);
    visit(state.builtins.open);
    visit(state.datetime.capsule);
    visit(state.function_type);
    visit(state.module);
    for (auto& codes : state.entry_codes) {
        for (PyObject*& code : codes) visit(code);
    }
}

}  // namespace

int traverse_state(ModuleState& state, visitproc visit, void* arg) {
    int result = 0;
    for_each_reference(state, [&](PyObject* object) {
        // After the first non-zero result the walk goes on, but calls visit no more.
        if (result == 0 && object != nullptr) result = visit(object, arg);
    });
    return result;
}

void clear_state(ModuleState& state) {
    // The capsule's key is the constant's object, held there.
    state.datetime.capsule_key = nullptr;
    // Dropped before the capsule that keeps the interface alive.
    state.datetime.api = nullptr;
    state.datetime.fields_can_be_set = false;
    state.datetime.reached_from = nullptr;
    // Py_CLEAR nulls a slot before releasing its object, so a destructor finds null there and a
    // second clear does nothing.
    for_each_reference(state, [](PyObject*& object) { Py_CLEAR(object); });
}

}  // namespace tallyspan
