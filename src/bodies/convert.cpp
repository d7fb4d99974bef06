// tallyspan(input_file, output_file): the whole-log conversion.
//
// The input is read whole under the `with` protocol and closed before
// anything else; the output is opened only once the start time is known,
// and each value is written as soon as it is computed.
#include "bodies/conversion.hpp"
#include "bodies/fast_steps.hpp"
#include "bodies/marked_lines.hpp"
#include "bodies/module_state.hpp"
#include "interpreter/ops.hpp"

namespace tallyspan {

// Drives a conversion from reading to closing: tallyspan() fills a LogLines, either with bytes
// taken in by the fast step or with the readlines() list, then gets the year and the start time
// through functions looked up in the module's globals. The iteration lines then go through the
// fast loop or, if that declines, through convert_list() and convert_iteration_line(). LoopState
// carries the year and the previous Timestamp between lines. The Body is moved before a statement
// runs, so that a failure is reported at that statement's line.
Borrowed LogLines::as_list() {
    if (in_bytes_) {
        list_ = Ref::steal(PyList_New(0));
        LogIntake::Lines again(intake_, 0, 0);
        bytes::Span line;
        while (again.next(line)) {
            Ref item = bytes_object(line);
            check(PyList_Append(list_.get(), item.get()));
        }
        // Dropped only now because `again` reads from the intake. If the loop throws, the bytes
        // stay current and a later call starts a new list.
        intake_.reset();
        in_bytes_ = false;
    }
    return list_;
}

InputFile::InputFile(Body& body, const Scope& scope, Borrowed input_file) {
    const Constants& c = scope.state->constants;
    body.at(source_line::open_input);
    Ref open = Ref::borrow(scope.state->builtins.open);
    manager_ = call(open, {input_file, c.read_mode});
    // Both methods are looked up before __enter__ runs, so a failed lookup leaves nothing entered.
    exit_method_ = lookup_special(manager_, c.dunder_exit);
    Ref enter_method = lookup_special(manager_, c.dunder_enter);
    f_ = call(enter_method, {});
}

void InputFile::exit(Body& body, const Scope& scope) {
    body.at(source_line::open_input);
    // The result is ignored: with no exception there is nothing to suppress.
    call_with_tuple(exit_method_, scope.state->constants.three_nones);
}

void InputFile::exit_with_exception(Body& body, const Scope& scope) {
    // Must come first: the line is still that of the failing statement, and the exception is still
    // pending until FetchedException takes it.
    add_traceback_entry(*scope.state, body.entry(), body.line(), scope.globals);
    body.at(source_line::open_input);
    FetchedException exception;
    exception.normalize();
    PyObject* const none = Py_None;
    bool suppress;
    {
        ExceptionBeingHandled handled(exception);
        Ref result = call(exit_method_,
                          {exception.type() ? exception.type() : none,
                           exception.value() ? exception.value() : none,
                           exception.traceback() ? exception.traceback() : none});
        suppress = is_true(result);
    }
    // Returning drops the exception, and run_input_stage() then reports false.
    if (suppress) return;
    exception.restore();
    throw_pending();
}

void convert_iteration_line(Body& body, const Scope& scope, Borrowed line, LoopState& state) {
    const Constants& c = scope.state->constants;
    body.at(source_line::parse);
    Ref parse = lookup_global(scope, c.name_of(Entry::extract_datetime_from_line));
    Ref dt = call(parse, {line, state.log_created_year});

    // A drop of the month from one iteration line to the next is the turn
    // of a year.
    body.at(source_line::rollover_test);
    Ref month = get_attribute(dt, c.month);
    Ref last_month = get_attribute(state.last_dt, c.month);
    if (compare(month, last_month, Py_LT)) {
        body.at(source_line::next_year);
        // With a last month of 12 and a month of 1, 2023 becomes 2024 and stays so for later
        // lines. `dt` still has the old year, hence the second parse.
        state.log_created_year =
            Ref::steal(PyNumber_InPlaceAdd(state.log_created_year.get(), c.one));
        body.at(source_line::reparse);
        Ref reparse = lookup_global(scope, c.name_of(Entry::extract_datetime_from_line));
        dt = call(reparse, {line, state.log_created_year});
    }
    state.last_dt = Ref::borrow(dt);

    body.at(source_line::elapsed);
    // Measured from the start, not from the previous line: 10:01:30 after a start at 10:00:00
    // gives 90 seconds.
    Ref difference = Ref::steal(PyNumber_Subtract(dt.get(), state.start_datetime));
    Ref elapsed_seconds = call_method(difference, c.total_seconds);

    body.at(source_line::write);
    // Looked up before the value is formatted, so a missing `write` is the error raised first.
    Ref write = get_attribute(state.out, c.write);
    Ref text = format_value(c.output_line_format, elapsed_seconds);
    call(write, {text});
}

void convert_list(Body& body, const Scope& scope, Borrowed lines, LoopState& state) {
    const LoopLines at{source_line::loop, source_line::strip, source_line::find_marker};
    const Constants& c = scope.state->constants;
    for_each_marked_line(body, c, lines, c.iteration_marker, at, [&](Borrowed line) {
        convert_iteration_line(body, scope, line, state);
        return true;
    });
}

Ref tallyspan(Body& body, const Scope& scope, const Borrowed* arguments) {
    const Constants& c = scope.state->constants;
    const Borrowed input_file = arguments[0];
    const Borrowed output_file = arguments[1];

    LogLines lines;
    const bool read = run_input_stage(body, scope, input_file, [&](Borrowed f) {
        if (!fast::read_lines(scope, input_file, f, output_file, lines)) {
            lines.hold_list(call_method(f, c.readlines));
        }
    });

    body.at(source_line::log_year);
    Ref year_function = lookup_global(scope, c.name_of(Entry::get_log_created_year));
    Ref log_created_year = call(year_function, {input_file});

    body.at(source_line::start_time);
    Ref start_function = lookup_global(scope, c.name_of(Entry::get_start_time));
    // Raised only here because the year call and the lookup of the start function come before
    // `lines` is first used.
    if (!read) raise_unbound_local("lines");
    // Null means the step declined and the full list is needed; an empty list is an answer, for a
    // log without a start marker.
    Ref candidates = fast::start_candidates(scope, lines, start_function);
    Ref start_datetime = call(
        start_function, {candidates ? Borrowed(candidates) : lines.as_list(), log_created_year});

    // Checked whatever the optimisation flag: skipping it would truncate the
    // output and report a log without a start line as converted.
    body.at(source_line::assert_start);
    if (!is_true(start_datetime)) raise_object(PyExc_AssertionError, c.start_time_not_found);

    body.at(source_line::open_output);
    Ref open = Ref::borrow(scope.state->builtins.open);
    Ref out = call(open, {output_file, c.write_mode});

    // The start time doubles as the first previous Timestamp, so a December start followed by a
    // January line already advances the year.
    LoopState state{std::move(log_created_year), Ref::borrow(start_datetime), start_datetime.get(),
                    out.get()};
    // If as_list() was needed for the start time, the bytes are gone and this declines, leaving
    // the list to convert_list().
    if (!fast::convert_lines(body, scope, lines, state)) {
        convert_list(body, scope, lines.as_list(), state);
    }

    body.at(source_line::close);
    call_method(out, c.close);
    return Ref::borrow(Py_None);
}

}  // namespace tallyspan
