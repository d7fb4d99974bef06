// The four module functions: one record for each, with everything the frame
// needs to publish, bind and report it, and the bodies that run once the
// arguments are bound.
#pragma once

#include "bodies/body.hpp"
#include "interpreter/lookup.hpp"

#include <iterator>

namespace tallyspan {

// A body gets its bound arguments in parameter order, held for the call.
using BodyFunction = Ref (*)(Body& body, const Scope& scope, const Borrowed* arguments);

Ref extract_datetime_from_line(Body& body, const Scope& scope, const Borrowed* arguments);
Ref get_log_created_year(Body& body, const Scope& scope, const Borrowed* arguments);
Ref get_start_time(Body& body, const Scope& scope, const Borrowed* arguments);
Ref tallyspan(Body& body, const Scope& scope, const Borrowed* arguments);

struct FunctionDefinition {
    Entry entry;                     // also the slot of its name and code object
    const char* name;
    const char* traceback_name;
    int argument_count;
    const char* const* local_names;  // parameters first
    int local_count;
    int def_line;
    int last_line;                   // the highest line its body reports
    const char* doc;                 // nullptr: no docstring
    BodyFunction body;
};

inline constexpr const char* extract_locals[] = {
    "line", "year", "month", "day", "timestamp", "pos", "ts",
    "hour", "minute", "second", "microsecond", "dt", "x",
};
inline constexpr const char* year_locals[] = {"input_file", "log_created_time", "log_created_year"};
inline constexpr const char* start_time_locals[] = {"line_iterable", "year", "start_datetime",
                                                    "line"};
inline constexpr const char* tallyspan_locals[] = {
    "input_file", "output_file", "f", "lines", "log_created_year", "start_datetime",
    "last_dt", "out", "line", "dt", "elapsed_seconds",
};

// In the order in which they are made and published, which is the order
// of `Entry`.
inline constexpr FunctionDefinition function_definitions[] = {
    {Entry::extract_datetime_from_line, "extract_datetime_from_line",
     "log.tallyspan.extract_datetime_from_line", 2, extract_locals,
     static_cast<int>(std::size(extract_locals)), source_line::extract_def,
     source_line::make_datetime, nullptr, extract_datetime_from_line},
    {Entry::get_log_created_year, "get_log_created_year", "log.tallyspan.get_log_created_year", 1,
     year_locals, static_cast<int>(std::size(year_locals)), source_line::year_def,
     source_line::ctime_year, "Get year from log file system timestamp\n    ",
     get_log_created_year},
    {Entry::get_start_time, "get_start_time", "log.tallyspan.get_start_time", 2,
     start_time_locals, static_cast<int>(std::size(start_time_locals)),
     source_line::start_time_def, source_line::start_parse,
     "Find start time from group of lines\n    ", get_start_time},
    {Entry::tallyspan, "tallyspan", "log.tallyspan.tallyspan", 2, tallyspan_locals,
     static_cast<int>(std::size(tallyspan_locals)), source_line::tallyspan_def,
     source_line::close, nullptr, tallyspan},
};
static_assert(std::size(function_definitions) == function_count);

constexpr const FunctionDefinition& definition_of(Entry function) {
    return function_definitions[static_cast<int>(function)];
}

constexpr bool records_follow_entries() {
    for (int i = 0; i < function_count; ++i) {
        if (static_cast<int>(function_definitions[i].entry) != i) return false;
        if (i > 0 && function_definitions[i].def_line <= function_definitions[i - 1].last_line) {
            return false;
        }
    }
    return true;
}
static_assert(records_follow_entries(), "records in Entry order, functions in source order");

// The initialisation reports lines up to the end of the command-line block.
inline constexpr const char* init_traceback_name = "init log.tallyspan";
inline constexpr int highest_line = source_line::convert_arguments;
static_assert(highest_line > function_definitions[function_count - 1].last_line);

constexpr const char* traceback_name(Entry entry) {
    return entry == Entry::init ? init_traceback_name : definition_of(entry).traceback_name;
}

// The record of one of the module's function objects; whether `object` is
// still one of the function objects of the module of `state`, the one for
// `entry`; and the scope that such a function runs in. (functions.cpp)
const FunctionDefinition& definition_of_function(PyObject* function);
bool is_own_function(const ModuleState& state, PyObject* object, Entry entry);
Scope scope_of_own_function(PyObject* function);

}  // namespace tallyspan
