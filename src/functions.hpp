// The four module functions: what the frame needs to publish and bind them,
// and the bodies that run once the arguments are bound.
#pragma once

#include "body.hpp"
#include "constants.hpp"
#include "lookup.hpp"
#include "ref.hpp"

namespace tallyspan {

// A body gets its bound arguments in parameter order, borrowed for the call.
using BodyFunction = Ref (*)(Body& body, const Scope& scope, PyObject* const* arguments);

// A fast path runs first, where there is one; an empty result means that it
// declined before doing anything a caller could see, and the body runs.
using FastPath = BodyFunction;

// Everything about one module function, in one record.
struct FunctionDefinition {
    Entry entry;
    const char* name;
    const char* traceback_name;
    int argument_count;
    const char* const* local_names;  // parameters first
    int local_count;
    int def_line;
    const char* doc;  // nullptr: no docstring
    BodyFunction body;
    FastPath fast_path;  // nullptr: none
};

// In the order in which they are made and published, which is the order
// of `Entry`.
extern const FunctionDefinition function_definitions[function_count];
inline const FunctionDefinition& definition_of(Entry function) {
    return function_definitions[static_cast<int>(function)];
}

Ref extract_datetime_from_line(Body& body, const Scope& scope, PyObject* const* arguments);
Ref get_log_created_year(Body& body, const Scope& scope, PyObject* const* arguments);
Ref get_start_time(Body& body, const Scope& scope, PyObject* const* arguments);
Ref tallyspan(Body& body, const Scope& scope, PyObject* const* arguments);

// The fast paths (fast_extract.cpp, fast_convert.cpp).
Ref fast_extract_datetime_from_line(Body& body, const Scope& scope, PyObject* const* arguments);
Ref fast_tallyspan(Body& body, const Scope& scope, PyObject* const* arguments);

// Whether `object` is still one of this module's function objects, the one
// for `entry`; and the scope that such a function runs in.
bool is_own_function(PyObject* object, Entry entry);
Scope scope_of_own_function(PyObject* function);

}  // namespace tallyspan
