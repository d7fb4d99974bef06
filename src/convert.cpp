// tallyspan(input_file, output_file): the whole-log conversion.
//
// The input is read whole under the `with` protocol and closed before
// anything else; the output is opened only once the start time is known,
// and each value is written as soon as it is computed.
#include "functions.hpp"
#include "module_state.hpp"
#include "ops.hpp"

namespace tallyspan {
namespace {

// While __exit__ runs for a failed body, the exception is the one being
// handled (sys.exc_info()), as in the interpreter's own `with` statement.
class HandledException {
public:
    HandledException(PyObject* type, PyObject* value, PyObject* traceback)
        : state_(PyThreadState_GET()),
          saved_type_(state_->exc_type),
          saved_value_(state_->exc_value),
          saved_traceback_(state_->exc_traceback) {
        Py_XINCREF(type);
        Py_XINCREF(value);
        Py_XINCREF(traceback);
        state_->exc_type = type;
        state_->exc_value = value;
        state_->exc_traceback = traceback;
    }
    HandledException(const HandledException&) = delete;
    HandledException& operator=(const HandledException&) = delete;
    ~HandledException() {
        PyObject* type = state_->exc_type;
        PyObject* value = state_->exc_value;
        PyObject* traceback = state_->exc_traceback;
        state_->exc_type = saved_type_;
        state_->exc_value = saved_value_;
        state_->exc_traceback = saved_traceback_;
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    }

private:
    PyThreadState* state_;
    PyObject* saved_type_;
    PyObject* saved_value_;
    PyObject* saved_traceback_;
};

// The input stage: `with open(input_file, "r") as f: lines = f.readlines()`.
// Returns the lines, or an empty Ref when __exit__ dropped the exception of
// the body (and `lines` stays unbound).
Ref read_input(Body& body, const Scope& scope, PyObject* input_file) {
    const Constants& c = constants();
    body.at(45);
    Ref open = Ref::borrow(cached_builtins().open);
    Ref manager = call(open.get(), {input_file, c.read_mode});
    Ref exit_method = lookup_special(manager.get(), c.dunder_exit);
    Ref enter_method = lookup_special(manager.get(), c.dunder_enter);
    Ref f = call(enter_method.get(), {});

    Ref lines;
    try {
        body.at(46);
        lines = call_method(f.get(), c.readlines);
    } catch (const PythonError&) {
        add_traceback_entry(body.entry(), body.line(), scope.globals);
        body.at(45);
        PyObject* type;
        PyObject* value;
        PyObject* traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        Ref owned_type = Ref::steal_or_null(type);
        Ref owned_value = Ref::steal_or_null(value);
        Ref owned_traceback = Ref::steal_or_null(traceback);
        PyObject* const none = Py_None;
        bool suppress;
        {
            HandledException handled(type, value, traceback);
            Ref result = call(exit_method.get(), {type ? type : none, value ? value : none,
                                                  traceback ? traceback : none});
            suppress = is_true(result.get());
        }
        if (suppress) return Ref{};
        PyErr_Restore(owned_type.release(), owned_value.release(), owned_traceback.release());
        throw;
    }
    body.at(45);
    call_with_tuple(exit_method.get(), c.three_nones);
    return lines;
}

}  // namespace

Ref tallyspan(Body& body, const Scope& scope, PyObject* const* arguments) {
    const Constants& c = constants();
    PyObject* const input_file = arguments[0];
    PyObject* const output_file = arguments[1];

    Ref lines = read_input(body, scope, input_file);

    body.at(47);
    Ref year_function = lookup_global(scope, c.name_of(Entry::get_log_created_year));
    Ref log_created_year = call(year_function.get(), {input_file});

    body.at(48);
    Ref start_function = lookup_global(scope, c.name_of(Entry::get_start_time));
    if (!lines) {
        PyErr_Format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment",
                     "lines");
        throw PythonError{};
    }
    Ref start_datetime = call(start_function.get(), {lines.get(), log_created_year.get()});

    // Checked whatever the optimisation flag: skipping it would truncate the
    // output and report a log without a start line as converted.
    body.at(49);
    if (!is_true(start_datetime.get())) {
        PyErr_SetObject(PyExc_AssertionError, c.start_time_not_found);
        throw PythonError{};
    }
    Ref last_dt = Ref::borrow(start_datetime.get());

    body.at(52);
    Ref open = Ref::borrow(cached_builtins().open);
    Ref out = call(open.get(), {output_file, c.write_mode});

    body.at(53);
    Iteration walk(lines.get());
    while (Ref element = walk.next()) {
        body.at(54);
        Ref line = call_method(element.get(), c.strip);
        body.at(55);
        if (holds_marker(line.get(), c.iteration_marker)) {
            body.at(56);
            Ref parse = lookup_global(scope, c.name_of(Entry::extract_datetime_from_line));
            Ref dt = call(parse.get(), {line.get(), log_created_year.get()});

            // A drop of the month from one iteration line to the next is the
            // turn of a year.
            body.at(59);
            Ref month = get_attribute(dt.get(), c.month);
            Ref last_month = get_attribute(last_dt.get(), c.month);
            if (compare(month.get(), last_month.get(), Py_LT)) {
                body.at(60);
                log_created_year = Ref::steal(PyNumber_InPlaceAdd(log_created_year.get(), c.one));
                body.at(61);
                Ref reparse = lookup_global(scope, c.name_of(Entry::extract_datetime_from_line));
                dt = call(reparse.get(), {line.get(), log_created_year.get()});
            }
            last_dt = Ref::borrow(dt.get());

            body.at(64);
            Ref difference = Ref::steal(PyNumber_Subtract(dt.get(), start_datetime.get()));
            Ref elapsed_seconds = call_method(difference.get(), c.total_seconds);

            body.at(65);
            Ref write = get_attribute(out.get(), c.write);
            Ref text = Ref::steal(PyString_Format(c.output_line_format, elapsed_seconds.get()));
            call(write.get(), {text.get()});
        }
        body.at(53);
    }

    body.at(66);
    call_method(out.get(), c.close);
    return Ref::borrow(Py_None);
}

}  // namespace tallyspan
