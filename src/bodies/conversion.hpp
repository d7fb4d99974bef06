// The steps of the whole-log conversion, tallyspan(input_file, output_file),
// that its fast steps (fast_steps.hpp) share with its body.
#pragma once

#include "bodies/constants.hpp"
#include "bodies/functions.hpp"
#include "interpreter/file_bytes.hpp"

namespace tallyspan {

// `lines`: the list that the input's readlines() returned or, where a fast
// step read the input, what it took in of the same lines.
class LogLines {
public:
    LogIntake& intake() { return intake_; }
    const LogIntake& intake() const { return intake_; }
    bool in_bytes() const { return in_bytes_; }
    void hold_bytes() { in_bytes_ = true; }
    void hold_list(Ref list) { list_ = std::move(list); }

    // The list itself; made from the bytes, read again where they were not
    // kept, when only they are held.
    Borrowed as_list();

private:
    Ref list_;
    LogIntake intake_;
    bool in_bytes_ = false;
};

// `with open(input_file, "r") as f:` (line 45): the manager, its __exit__,
// and `f`, which __enter__ returned.
class InputFile {
public:
    InputFile(Body& body, const Scope& scope, Borrowed input_file);
    Borrowed f() const { return f_; }

    // __exit__(None, None, None) once the statement's body has completed.
    void exit(Body& body, const Scope& scope);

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
bool run_input_stage(Body& body, const Scope& scope, Borrowed input_file, Read&& read) {
    InputFile input(body, scope, input_file);
    try {
        body.at(source_line::read_input);
        read(input.f());
    } catch (const PythonError&) {
        input.exit_with_exception(body, scope);
        return false;
    }
    input.exit(body, scope);
    return true;
}

// What the conversion loop carries from one iteration line to the next.
struct LoopState {
    Ref log_created_year;
    Ref last_dt;
    PyObject* start_datetime;  // borrowed from the conversion
    PyObject* out;             // borrowed from the conversion
};

// Lines 56 to 65 for one stripped iteration line: parse, year rollover,
// elapsed seconds, write.
void convert_iteration_line(Body& body, const Scope& scope, Borrowed line, LoopState& state);

// Lines 53 to 65: every element of the list `lines` in turn.
void convert_list(Body& body, const Scope& scope, Borrowed lines, LoopState& state);

}  // namespace tallyspan
