// The module's constants: texts, names, numbers, slices, tuples and the
// functions' code objects, as the bodies and the frame use them. Made once
// per process by the initialisation (the frame's constants.cpp) and held
// for the life of the process (a second initialisation in the same process,
// after a failed one, finds them made and reuses them).
#pragma once

#include "bodies/body.hpp"
#include "interpreter/ref.hpp"

namespace tallyspan {

inline constexpr char source_file_name_text[] = "log\\tallyspan.py";
inline constexpr char module_full_name_text[] = "log.tallyspan";

struct Constants {
    PyObject* empty_tuple = nullptr;
    PyObject* empty_bytes = nullptr;

    // Texts used as values.
    PyObject* iteration_marker = nullptr;  // interned, as the names are
    PyObject* start_marker = nullptr;
    PyObject* start_time_not_found = nullptr;
    PyObject* output_line_format = nullptr;
    PyObject* dot = nullptr;
    PyObject* colon = nullptr;
    PyObject* usage_line = nullptr;
    PyObject* source_file_name = nullptr;
    PyObject* main_module_name = nullptr;
    PyObject* read_mode = nullptr;
    PyObject* write_mode = nullptr;

    // Names looked up or called, all interned.
    PyObject* module_full_name = nullptr;
    PyObject* datetime = nullptr;
    PyObject* os = nullptr;
    PyObject* sys = nullptr;
    PyObject* path = nullptr;
    PyObject* getctime = nullptr;
    PyObject* fromtimestamp = nullptr;
    PyObject* year = nullptr;
    PyObject* month = nullptr;
    PyObject* strip = nullptr;
    PyObject* split = nullptr;
    PyObject* rfind = nullptr;
    PyObject* find = nullptr;
    PyObject* readlines = nullptr;
    PyObject* write = nullptr;
    PyObject* close = nullptr;
    PyObject* total_seconds = nullptr;
    PyObject* argv = nullptr;
    PyObject* dunder_enter = nullptr;
    PyObject* dunder_exit = nullptr;
    PyObject* dunder_import = nullptr;
    PyObject* dunder_name = nullptr;
    PyObject* dunder_builtins = nullptr;
    PyObject* dunder_test = nullptr;
    PyObject* exit = nullptr;
    PyObject* open = nullptr;
    PyObject* function_names[function_count] = {};
    PyObject* name_of(Entry function) const { return function_names[static_cast<int>(function)]; }

    PyObject* one = nullptr;
    PyObject* three = nullptr;
    PyObject* minus_one = nullptr;

    PyObject* slice_1_to_3 = nullptr;
    PyObject* slice_from_3 = nullptr;
    PyObject* three_nones = nullptr;
    PyObject* one_tuple = nullptr;
    PyObject* codes[function_count] = {};
};

const Constants& constants();

}  // namespace tallyspan
