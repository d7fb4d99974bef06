// The module's constants: texts, names, numbers, slices, tuples and the
// functions' code objects, as the bodies and the frame use them. Each
// module has its own, made by its initialisation (the frame's
// constants.cpp) and held by its state for as long as the module or one of
// its functions lives; a body finds them in its scope's state
// (bodies/module_state.hpp).
#pragma once

#include "bodies/body.hpp"
#include "interpreter/ref.hpp"

#include <iterator>

namespace tallyspan {

inline constexpr char source_file_name_text[] = "log\\tallyspan.py";
inline constexpr char module_full_name_text[] = "log.tallyspan";

// A text that the bodies apply to a line (a separator or a marker), in the
// line's own kind: on 3.x the bytes for a `bytes` or `bytearray` line and
// the `str` for any other object; on 2.7 the one byte string for all.
struct LineText {
    PyObject* as_bytes = nullptr;
    PyObject* as_text = nullptr;  // the same object as as_bytes where `str` is bytes

    PyObject* applied_to(Borrowed object) const {
        if (PyBytes_Check(object.get()) || PyByteArray_Check(object.get())) return as_bytes;
        return as_text;
    }
};

struct Constants {
    PyObject* empty_tuple = nullptr;
    PyObject* empty_bytes = nullptr;

    // Texts used as values.
    LineText iteration_marker;  // interned, as the names are
    LineText start_marker;
    PyObject* start_time_not_found = nullptr;
    PyObject* output_line_format = nullptr;
    LineText dot;
    LineText colon;
    PyObject* usage_line = nullptr;
    PyObject* source_file_name = nullptr;
    PyObject* main_module_name = nullptr;
    PyObject* read_mode = nullptr;  // "r" on 2.7, "rb" on 3.x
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
    PyObject* import_level = nullptr;  // what `import` passes to __import__

    PyObject* slice_1_to_3 = nullptr;
    PyObject* slice_from_3 = nullptr;
    PyObject* three_nones = nullptr;
    PyObject* one_tuple = nullptr;
    PyObject* local_names[function_count] = {};  // a tuple for each function
    PyObject* codes[function_count] = {};
    PyObject* datetime_capsule = nullptr;  // "datetime_CAPI"
};

// Every reference of the constants, by kind, for the state's traverse and
// clear (frame/module_state.cpp): the checks below make a field left out,
// or listed twice, an error.
inline constexpr PyObject* Constants::*object_constants[] = {
    &Constants::empty_tuple, &Constants::empty_bytes, &Constants::start_time_not_found,
    &Constants::output_line_format, &Constants::usage_line, &Constants::source_file_name,
    &Constants::main_module_name, &Constants::read_mode, &Constants::write_mode,
    &Constants::module_full_name, &Constants::datetime, &Constants::os, &Constants::sys,
    &Constants::path, &Constants::getctime, &Constants::fromtimestamp, &Constants::year,
    &Constants::month, &Constants::strip, &Constants::split, &Constants::rfind,
    &Constants::find, &Constants::readlines, &Constants::write, &Constants::close,
    &Constants::total_seconds, &Constants::argv, &Constants::dunder_enter,
    &Constants::dunder_exit, &Constants::dunder_import, &Constants::dunder_name,
    &Constants::dunder_builtins, &Constants::dunder_test, &Constants::exit, &Constants::open,
    &Constants::one, &Constants::three, &Constants::minus_one, &Constants::import_level,
    &Constants::slice_1_to_3, &Constants::slice_from_3, &Constants::three_nones,
    &Constants::one_tuple, &Constants::datetime_capsule,
};
inline constexpr LineText Constants::*line_text_constants[] = {
    &Constants::iteration_marker, &Constants::start_marker, &Constants::dot, &Constants::colon,
};
using FunctionConstants = PyObject* [function_count];
inline constexpr FunctionConstants Constants::*function_constants[] = {
    &Constants::function_names, &Constants::local_names, &Constants::codes,
};

template <typename Member, std::size_t count>
constexpr bool all_different(Member const (&members)[count]) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (members[i] == members[j]) return false;
        }
    }
    return true;
}
static_assert(all_different(object_constants) && all_different(line_text_constants) &&
              all_different(function_constants), "a constant listed twice");
// Constants holds nothing but these references, so its size counts them.
static_assert(sizeof(Constants) ==
                  sizeof(PyObject*) * (std::size(object_constants) +
                                       2 * std::size(line_text_constants) +
                                       function_count * std::size(function_constants)),
              "a constant missing from the lists");

}  // namespace tallyspan
