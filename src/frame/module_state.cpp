#include "frame/module_state.hpp"

namespace tallyspan {
namespace {

// In the static TLS block, which the loader sets aside for modules that it
// loads later, as it does for this one: read without a call (which the
// general model makes at every access), and within what leak checkers
// know of each thread.
__attribute__((tls_model("initial-exec"))) thread_local ModuleState* current = nullptr;

// Every reference of the constants, in one place for the collector and
// for clearing.
template <typename Visit>
void for_each_constant(Constants& c, Visit&& visit) {
    for (PyObject** slot : {&c.empty_tuple, &c.empty_bytes, &c.start_time_not_found,
                            &c.output_line_format, &c.usage_line, &c.source_file_name,
                            &c.main_module_name, &c.read_mode, &c.write_mode,
                            &c.module_full_name, &c.datetime, &c.os, &c.sys, &c.path,
                            &c.getctime, &c.fromtimestamp, &c.year, &c.month, &c.strip, &c.split,
                            &c.rfind, &c.find, &c.readlines, &c.write, &c.close,
                            &c.total_seconds, &c.argv, &c.dunder_enter, &c.dunder_exit,
                            &c.dunder_import, &c.dunder_name, &c.dunder_builtins, &c.dunder_test,
                            &c.exit, &c.open, &c.one, &c.three, &c.minus_one, &c.import_level,
                            &c.slice_1_to_3, &c.slice_from_3, &c.three_nones, &c.one_tuple,
                            &c.datetime_capsule}) {
        visit(*slot);
    }
    for (LineText* text : {&c.iteration_marker, &c.start_marker, &c.dot, &c.colon}) {
        visit(text->as_bytes);
        visit(text->as_text);
    }
    for (int i = 0; i < function_count; ++i) {
        visit(c.function_names[i]);
        visit(c.local_names[i]);
        visit(c.codes[i]);
    }
}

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

ModuleState& current_state() { return *current; }

CurrentState::CurrentState(ModuleState* state) : previous_(current) { current = state; }

CurrentState::~CurrentState() { current = previous_; }

int traverse_state(ModuleState& state, visitproc visit, void* arg) {
    int result = 0;
    for_each_reference(state, [&](PyObject* object) {
        if (result == 0 && object != nullptr) result = visit(object, arg);
    });
    return result;
}

void clear_state(ModuleState& state) {
    // The capsule's key is the constant's object, held there.
    state.datetime.capsule_key = nullptr;
    state.datetime.api = nullptr;
    state.datetime.fields_can_be_set = false;
    state.datetime.reached_from = nullptr;
    for_each_reference(state, [](PyObject*& object) { Py_CLEAR(object); });
}

const Constants& constants() { return current->constants; }

const CachedBuiltins& cached_builtins() { return current->builtins; }

DatetimeFacts& datetime_facts() { return current->datetime; }

FastFacts& fast_facts() { return current->fast; }

}  // namespace tallyspan
