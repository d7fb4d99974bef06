// The steps of the whole-log conversion that its fast path shares with it.
#pragma once

#include "functions.hpp"

#include <functional>

namespace tallyspan {

// Line numbers of the conversion that more than one file reports.
inline constexpr int open_input_line = 45;
inline constexpr int read_input_line = 46;
inline constexpr int loop_line = 53;
inline constexpr int parse_line = 56;
inline constexpr int rollover_test_line = 59;
inline constexpr int write_line = 65;

// The input stage: `with open(input_file, "r") as f: read(f)`, with `read`
// as the statement's body (line 46). Returns false when __exit__ dropped
// the exception of the body, so that `lines` stays unbound.
bool run_input_stage(Body& body, const Scope& scope, PyObject* input_file,
                     const std::function<void(PyObject* f)>& read);

[[noreturn]] void raise_unbound_lines();

// Line 47: the log's year from get_log_created_year.
Ref get_year(Body& body, const Scope& scope, PyObject* input_file);

// Line 49: "Start time not found" unless there is a start time.
void assert_start_time(Body& body, PyObject* start_datetime);

// Line 52, and line 66 with the call's result.
Ref open_output(Body& body, PyObject* output_file);
Ref close_output(Body& body, PyObject* out);

// What the conversion loop carries from one iteration line to the next.
struct LoopState {
    Ref log_created_year;
    Ref last_dt;
    PyObject* start_datetime;  // borrowed from the conversion
    PyObject* out;             // borrowed from the conversion
};

// Lines 56 to 65 for one stripped iteration line: parse, year rollover,
// elapsed seconds, write.
void convert_iteration_line(Body& body, const Scope& scope, PyObject* line, LoopState& state);

// Lines 53 to 65: every element of `lines` in turn.
void convert_lines(Body& body, const Scope& scope, PyObject* lines, LoopState& state);

}  // namespace tallyspan
