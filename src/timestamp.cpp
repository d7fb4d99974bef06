// extract_datetime_from_line(line, year): the log line header as a datetime.
//
// Header: "Xmmdd... hh:mm:ss.micro ...". Every field goes through int(); the
// ranges are left to datetime.datetime, which is looked up only after all
// the conversions have succeeded.
#include "functions.hpp"
#include "ops.hpp"

namespace tallyspan {

// Traced with "X0523 14:07:09.000250 Iteration": the first token gives month 5 and day 23, the
// second gives 14, 7, 9 and 250.
Ref extract_datetime_from_line(Body& body, const Scope& scope, PyObject* const* arguments) {
    const Constants& c = constants();
    PyObject* const line = arguments[0];
    PyObject* const year = arguments[1];

    body.at(8);
    Ref stripped = call_method(line, c.strip);
    Ref tokens = call_method(stripped.get(), c.split);

    body.at(9);
    // The temporaries live until the whole statement ends, so the pointers lent by get() stay
    // valid through to_int.
    Ref month = to_int(get_slice(item_at(tokens.get(), 0).get(), c.one, c.three, c.slice_1_to_3).get());
    body.at(10);
    Ref day = to_int(get_slice(item_at(tokens.get(), 0).get(), c.three, nullptr, c.slice_from_3).get());

    body.at(11);
    Ref timestamp = item_at(tokens.get(), 1);
    body.at(12);
    Ref pos = call_method(timestamp.get(), c.rfind, {c.dot});

    body.at(13);
    Ref ts = Ref::steal(PyList_New(0));
    // The last dot of "14:07:09.000250" is at 8, so the clock is "14:07:09".
    Ref clock = get_slice(timestamp.get(), nullptr, pos.get());
    Ref fields = call_method(clock.get(), c.split, {c.colon});
    Iteration walk(fields.get());
    while (Ref x = walk.next()) {
        Ref field = to_int(x.get());
        // PyList_Append takes its own reference, so field still releases its one.
        check(PyList_Append(ts.get(), field.get()));
    }

    body.at(14);
    // Fewer than three fields raise IndexError in these lookups; fields beyond the third are
    // converted but not used.
    Ref hour = item_at(ts.get(), 0);
    body.at(15);
    Ref minute = item_at(ts.get(), 1);
    body.at(16);
    Ref second = item_at(ts.get(), 2);

    body.at(17);
    // Position 8 becomes 9, leaving "000250", read as the integer 250. Without a dot, -1 becomes 0
    // and the entire token goes to the conversion, which rejects colons.
    Ref after_dot = Ref::steal(PyNumber_Add(pos.get(), c.one));
    Ref microsecond = to_int(get_slice(timestamp.get(), after_dot.get(), nullptr).get());

    body.at(18);
    Ref datetime_module = lookup_global(scope, c.datetime);
    Ref datetime_type = get_attribute(datetime_module.get(), c.datetime);
    return call(datetime_type.get(), {year, month.get(), day.get(), hour.get(), minute.get(),
                                      second.get(), microsecond.get()});
}

}  // namespace tallyspan
