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

struct FunctionDefinition {
    Entry entry;
    const char* name;
    int argument_count;
    const char* const* local_names;  // parameters first
    int local_count;
    int def_line;
    const char* doc;  // nullptr: no docstring
    BodyFunction body;
};

// In the order in which they are made and published.
extern const FunctionDefinition function_definitions[function_count];

Ref extract_datetime_from_line(Body& body, const Scope& scope, PyObject* const* arguments);
Ref get_log_created_year(Body& body, const Scope& scope, PyObject* const* arguments);
Ref get_start_time(Body& body, const Scope& scope, PyObject* const* arguments);
Ref tallyspan(Body& body, const Scope& scope, PyObject* const* arguments);

}  // namespace tallyspan
