// The steps of the whole-log conversion that its fast path shares with it.
#pragma once

#include "functions.hpp"

namespace tallyspan {

// Line numbers of the conversion that more than one file reports.
inline constexpr int open_input_line = 45;
inline constexpr int read_input_line = 46;
inline constexpr int loop_line = 53;
inline constexpr int parse_line = 56;
inline constexpr int rollover_test_line = 59;
inline constexpr int write_line = 65;

// `with open(input_file, "r") as f:` (line 45): the manager, its __exit__,
// and `f`, which __enter__ returned.
class InputFile {
public:
    InputFile(Body& body, PyObject* input_file);
    PyObject* f() const { return f_.get(); }

    // __exit__(None, None, None) once the statement's body has completed.
    void exit(Body& body);

    // __exit__ with the pending exception of the statement's body (line 46),
    // which gets its traceback entry first. Returns when __exit__ dropped
    // it; otherwise the exception goes on.
    void exit_with_exception(Body& body, const Scope& scope);

private:
    Ref manager_;
    Ref exit_method_;
    Ref f_;
};

// The input stage: `with open(input_file, "r") as f: read(f)`, with `read`
// as the statement's body (line 46). Returns false when __exit__ dropped
// the exception of the body, so that `lines` stays unbound.
template <typename Read>
bool run_input_stage(Body& body, const Scope& scope, PyObject* input_file, Read&& read) {
    InputFile input(body, input_file);
    try {
        body.at(read_input_line);
        read(input.f());
    } catch (const PythonError&) {
        input.exit_with_exception(body, scope);
        return false;
    }
    input.exit(body);
    return true;
}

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
