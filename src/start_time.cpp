// get_log_created_year(input_file) and get_start_time(line_iterable, year):
// the two reference values of a conversion.
#include "functions.hpp"
#include "ops.hpp"

namespace tallyspan {

Ref get_log_created_year(Body& body, const Scope& scope, PyObject* const* arguments) {
    const Constants& c = constants();
    PyObject* const input_file = arguments[0];

    body.at(26);
    Ref os_module = lookup_global(scope, c.os);
    Ref os_path = get_attribute(os_module.get(), c.path);
    Ref getctime = get_attribute(os_path.get(), c.getctime);
    Ref log_created_time = call(getctime.get(), {input_file});

    body.at(27);
    Ref datetime_module = lookup_global(scope, c.datetime);
    Ref datetime_type = get_attribute(datetime_module.get(), c.datetime);
    // fromtimestamp without a time zone: the local time of the ctime.
    Ref created = call_method(datetime_type.get(), c.fromtimestamp, {log_created_time.get()});
    return get_attribute(created.get(), c.year);
}

Ref get_start_time(Body& body, const Scope& scope, PyObject* const* arguments) {
    const Constants& c = constants();
    PyObject* const line_iterable = arguments[0];
    PyObject* const year = arguments[1];

    body.at(36);
    Iteration walk(line_iterable);
    while (Ref item = walk.next()) {
        check_signals();
        body.at(37);
        Ref line = call_method(item.get(), c.strip);
        body.at(38);
        if (holds_marker(line.get(), c.start_marker)) {
            body.at(39);
            // The first marker line ends the search: nothing more is taken
            // from the iterable.
            Ref parse = lookup_global(scope, c.name_of(Entry::extract_datetime_from_line));
            return call(parse.get(), {line.get(), year});
        }
        body.at(36);
    }
    return Ref::borrow(Py_None);
}

}  // namespace tallyspan
