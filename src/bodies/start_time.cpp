// get_log_created_year(input_file) and get_start_time(line_iterable, year):
// the two reference values of a conversion.
#include "bodies/constants.hpp"
#include "bodies/functions.hpp"
#include "bodies/marked_lines.hpp"
#include "bodies/module_state.hpp"
#include "interpreter/ops.hpp"

namespace tallyspan {

Ref get_log_created_year(Body& body, const Scope& scope, const Borrowed* arguments) {
    const Constants& c = scope.state->constants;
    const Borrowed input_file = arguments[0];

    body.at(source_line::ctime);
    Ref os_module = lookup_global(scope, c.os);
    Ref os_path = get_attribute(os_module, c.path);
    Ref getctime = get_attribute(os_path, c.getctime);
    Ref log_created_time = call(getctime, {input_file});

    body.at(source_line::ctime_year);
    Ref datetime_module = lookup_global(scope, c.datetime);
    Ref datetime_type = get_attribute(datetime_module, c.datetime);
    // fromtimestamp without a time zone: the local time of the ctime.
    Ref created = call_method(datetime_type, c.fromtimestamp, {log_created_time});
    return get_attribute(created, c.year);
}

Ref get_start_time(Body& body, const Scope& scope, const Borrowed* arguments) {
    const Constants& c = scope.state->constants;
    const Borrowed line_iterable = arguments[0];
    const Borrowed year = arguments[1];

    Ref start_datetime = Ref::borrow(Py_None);
    const LoopLines at{source_line::start_loop, source_line::start_strip, source_line::start_find};
    for_each_marked_line(body, c, line_iterable, c.start_marker, at, [&](Borrowed line) {
        // The first marker line ends the search: nothing more is taken
        // from the iterable.
        body.at(source_line::start_parse);
        Ref parse = lookup_global(scope, c.name_of(Entry::extract_datetime_from_line));
        start_datetime = call(parse, {line, year});
        return false;
    });
    return start_datetime;
}

}  // namespace tallyspan
