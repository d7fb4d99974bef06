// tallyspan(input_file, output_file): the whole-log conversion.
//
// The input is read whole under the `with` protocol and closed before
// anything else; the output is opened only once the start time is known,
// and each value is written as soon as it is computed.
#include "conversion.hpp"
#include "module_state.hpp"
#include "ops.hpp"

namespace tallyspan {

InputFile::InputFile(Body& body, PyObject* input_file) {
    const Constants& c = constants();
    body.at(open_input_line);
    Ref open = Ref::borrow(cached_builtins().open);
    manager_ = call(open.get(), {input_file, c.read_mode});
    // __exit__ is looked up before __enter__ is called, as the with statement does, so a manager
    // without it fails before it is entered.
    exit_method_ = lookup_special(manager_.get(), c.dunder_exit);
    Ref enter_method = lookup_special(manager_.get(), c.dunder_enter);
    f_ = call(enter_method.get(), {});
}

void InputFile::exit(Body& body) {
    body.at(open_input_line);
    // The result is dropped: what __exit__ returns matters only when there is an exception to
    // suppress.
    call_with_tuple(exit_method_.get(), constants().three_nones);
}

void InputFile::exit_with_exception(Body& body, const Scope& scope) {
    // Must come before the line is set back to the `with` line, because body.line() still tells
    // where the body failed.
    add_traceback_entry(body.entry(), body.line(), scope.globals);
    body.at(open_input_line);
    FetchedException exception;
    // Gives __exit__ an exception instance as its value, where the pending one may still be a bare
    // type and arguments.
    exception.normalize();
    PyObject* const none = Py_None;
    bool suppress;
    {
        // The inner block ends `handled` before the exception is either dropped or restored. The
        // truth test stays inside it, as it may run Python code.
        ExceptionBeingHandled handled(exception);
        Ref result = call(exit_method_.get(),
                          {exception.type() ? exception.type() : none,
                           exception.value() ? exception.value() : none,
                           exception.traceback() ? exception.traceback() : none});
        suppress = is_true(result.get());
    }
    if (suppress) return;
    exception.restore();
    throw PythonError{};
}

void raise_unbound_lines() {
    PyErr_Format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment",
                 "lines");
    throw PythonError{};
}

void convert_iteration_line(Body& body, const Scope& scope, PyObject* line, LoopState& state) {
    const Constants& c = constants();
    body.at(parse_line);
    Ref parse = lookup_global(scope, c.name_of(Entry::extract_datetime_from_line));
    Ref dt = call(parse.get(), {line, state.log_created_year.get()});

    // A drop of the month from one iteration line to the next is the turn
    // of a year.
    body.at(rollover_test_line);
    Ref month = get_attribute(dt.get(), c.month);
    Ref last_month = get_attribute(state.last_dt.get(), c.month);
    // For example, with year 2023, a December line followed by a January one gives 1 < 12: the
    // year becomes 2024 and the line is parsed again. Equal months change nothing.
    if (compare(month.get(), last_month.get(), Py_LT)) {
        body.at(60);
        // Stored in the state, so that the lines after this one are parsed with the new year from
        // the start.
        state.log_created_year =
            Ref::steal(PyNumber_InPlaceAdd(state.log_created_year.get(), c.one));
        body.at(61);
        // Looked up a second time rather than reusing `parse`, since the first call may have
        // rebound the global name.
        Ref reparse = lookup_global(scope, c.name_of(Entry::extract_datetime_from_line));
        dt = call(reparse.get(), {line, state.log_created_year.get()});
    }
    // The next line is compared with this one, not with the start time.
    state.last_dt = Ref::borrow(dt.get());

    body.at(64);
    Ref difference = Ref::steal(PyNumber_Subtract(dt.get(), state.start_datetime));
    Ref elapsed_seconds = call_method(difference.get(), c.total_seconds);

    body.at(write_line);
    // `write` is fetched before the text is formatted, the order in which Python evaluates a call;
    // if both would fail, the error of the lookup is the one raised.
    Ref write = get_attribute(state.out, c.write);
    Ref text = Ref::steal(PyString_Format(c.output_line_format, elapsed_seconds.get()));
    call(write.get(), {text.get()});
}

void convert_lines(Body& body, const Scope& scope, PyObject* lines, LoopState& state) {
    const Constants& c = constants();
    body.at(loop_line);
    Iteration walk(lines);
    // An empty Ref ends the loop; an empty `lines` therefore writes nothing.
    while (Ref element = walk.next()) {
        // Between lines, as the interpreter between statements: a signal
        // handler's exception (KeyboardInterrupt) ends the call here.
        check_signals();
        body.at(54);
        Ref line = call_method(element.get(), c.strip);
        body.at(55);
        // The marker is sought in the stripped line, and the same stripped object goes on to the
        // parser. Lines without it are passed over.
        if (holds_marker(line.get(), c.iteration_marker)) {
            convert_iteration_line(body, scope, line.get(), state);
        }
        // Set back before next() runs again, so that an error raised by the iterator is reported
        // on the loop's line.
        body.at(loop_line);
    }
}

Ref get_year(Body& body, const Scope& scope, PyObject* input_file) {
    body.at(47);
    Ref year_function = lookup_global(scope, constants().name_of(Entry::get_log_created_year));
    return call(year_function.get(), {input_file});
}

void assert_start_time(Body& body, PyObject* start_datetime) {
    // Checked whatever the optimisation flag: skipping it would truncate the
    // output and report a log without a start line as converted.
    body.at(49);
    // A test of truth, not of None: any false value counts as no start time.
    if (!is_true(start_datetime)) {
        PyErr_SetObject(PyExc_AssertionError, constants().start_time_not_found);
        throw PythonError{};
    }
}

Ref open_output(Body& body, PyObject* output_file) {
    body.at(52);
    Ref open = Ref::borrow(cached_builtins().open);
    return call(open.get(), {output_file, constants().write_mode});
}

Ref close_output(Body& body, PyObject* out) {
    body.at(66);
    call_method(out, constants().close);
    // The result of close() is dropped, and None becomes the result of the whole conversion.
    return Ref::borrow(Py_None);
}

Ref tallyspan(Body& body, const Scope& scope, PyObject* const* arguments) {
    const Constants& c = constants();
    PyObject* const input_file = arguments[0];
    PyObject* const output_file = arguments[1];

    // Stays empty when __exit__ suppresses an error of the read; `read` is then false.
    Ref lines;
    const bool read = run_input_stage(body, scope, input_file, [&](PyObject* f) {
        lines = call_method(f, c.readlines);
    });

    Ref log_created_year = get_year(body, scope, input_file);

    body.at(48);
    Ref start_function = lookup_global(scope, c.name_of(Entry::get_start_time));
    // Comes after the year and the function's lookup because Python evaluates the callee before
    // its arguments: an error from either of those is raised ahead of the unbound `lines`.
    if (!read) raise_unbound_lines();
    Ref start_datetime = call(start_function.get(), {lines.get(), log_created_year.get()});

    assert_start_time(body, start_datetime.get());

    Ref out = open_output(body, output_file);
    // The start time serves as the previous line for the first iteration line, so a log started in
    // December whose first iteration is in January rolls over at once. The state borrows
    // start_datetime and `out`, whose Refs must outlive it, and takes over log_created_year, which
    // is not to be used here afterwards.
    LoopState state{std::move(log_created_year), Ref::borrow(start_datetime.get()),
                    start_datetime.get(), out.get()};
    convert_lines(body, scope, lines.get(), state);

    return close_output(body, out.get());
}

}  // namespace tallyspan
