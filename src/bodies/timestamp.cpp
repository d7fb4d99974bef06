// extract_datetime_from_line(line, year): the log line header as a datetime.
//
// Header: "Xmmdd... hh:mm:ss.micro ...". Every field goes through int(); the
// ranges are left to datetime.datetime, which is looked up only after all
// the conversions have succeeded.
#include "bodies/constants.hpp"
#include "bodies/fast_steps.hpp"
#include "bodies/module_state.hpp"
#include "interpreter/datetime_type.hpp"
#include "interpreter/objects.hpp"
#include "interpreter/ops.hpp"

namespace tallyspan {
namespace {

// A field's integer, as int() converts it; except that a byte string of
// plain digits too long to convert cheaply (the interpreter's decimal
// conversion is quadratic in the length) is kept as text until the value is
// needed. Nobody sees a field's value before the datetime.datetime call, and
// such a value is far beyond anything the standard type accepts.
struct Field {
    Ref value;  // the int, or the digit string itself when deferred
    bool deferred = false;
};

constexpr Py_ssize_t longest_converted_digits = 1000;

bool is_long_digit_string(Borrowed text) {
    // A 3.x interpreter's int() refuses such a text itself, at once, unless
    // the program lifted its limit on digits: it is converted as it comes.
    if (capability::int_digit_limit || !PyBytes_CheckExact(text.get())) return false;
    const char* p = PyBytes_AS_STRING(text.get());
    const char* const end = p + PyBytes_GET_SIZE(text.get());
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end) return false;
    while (p != end && *p == '0') ++p;
    if (end - p <= longest_converted_digits) return false;
    for (; p != end; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

Field convert_field(Borrowed text) {
    if (is_long_digit_string(text)) return Field{Ref::borrow(text), true};
    return Field{to_int(text), false};
}

// The deferred texts that went into `ts`, held, so that an item taken from
// the list is known for one by its identity alone, whatever Python code
// that can reach the list (through the garbage collector) did to it.
class DeferredTexts {
public:
    void add(const Field& field) {
        if (!field.deferred) return;
        if (!texts_) texts_ = Ref::steal(PyList_New(0));
        check(PyList_Append(texts_.get(), field.value.get()));
    }

    Field field_of(Ref value) const {
        bool deferred = false;
        for (Py_ssize_t i = 0; texts_ && i < PyList_GET_SIZE(texts_.get()) && !deferred; ++i) {
            deferred = PyList_GET_ITEM(texts_.get(), i) == value.get();
        }
        return Field{std::move(value), deferred};
    }

private:
    Ref texts_;
};

// What the datetime.datetime call receives for a field. For the standard
// type a deferred value is answered by a stand-in beyond a C long with the
// same sign: the type rejects every such argument alike, in its own order
// of arguments. Any other callable gets the value in full.
Ref argument_value(const Field& field, bool standard_type) {
    if (!field.deferred) return Ref::borrow(field.value.get());
    if (!standard_type) return to_int(field.value);
    const bool negative = PyBytes_AS_STRING(field.value.get())[0] == '-';
    return Ref::steal(PyLong_FromString(const_cast<char*>(negative ? "-18446744073709551616"
                                                                   : "18446744073709551616"),
                                        nullptr, 10));
}

}  // namespace

Ref extract_datetime_from_line(Body& body, const Scope& scope, const Borrowed* arguments) {
    const Constants& c = scope.state->constants;
    const Borrowed line = arguments[0];
    const Borrowed year = arguments[1];
    if (Ref dt = fast::datetime_from_header(body, scope, line, year)) return dt;

    body.at(source_line::tokens);
    Ref stripped = call_method(line, c.strip);
    Ref tokens = call_method(stripped, c.split);

    body.at(source_line::month);
    Field month = convert_field(get_slice(item_at(tokens, 0), c.one, c.three, c.slice_1_to_3));
    body.at(source_line::day);
    Field day = convert_field(get_slice(item_at(tokens, 0), c.three, nullptr, c.slice_from_3));

    body.at(source_line::time_token);
    Ref timestamp = item_at(tokens, 1);
    body.at(source_line::last_dot);
    Ref pos = call_method(timestamp, c.rfind, {c.dot.applied_to(timestamp)});

    body.at(source_line::clock_fields);
    Ref ts = Ref::steal(PyList_New(0));
    DeferredTexts deferred;
    Ref clock = get_slice(timestamp, nullptr, pos);
    Ref fields = call_method(clock, c.split, {c.colon.applied_to(clock)});
    Iteration walk(fields);
    while (Ref x = walk.next()) {
        Field field = convert_field(x);
        check(PyList_Append(ts.get(), field.value.get()));
        deferred.add(field);
    }

    body.at(source_line::hour);
    Field hour = deferred.field_of(item_at(ts, 0));
    body.at(source_line::minute);
    Field minute = deferred.field_of(item_at(ts, 1));
    body.at(source_line::second);
    Field second = deferred.field_of(item_at(ts, 2));

    body.at(source_line::microsecond);
    Ref after_dot = Ref::steal(PyNumber_Add(pos.get(), c.one));
    Field microsecond = convert_field(get_slice(timestamp, after_dot, nullptr));

    body.at(source_line::make_datetime);
    Ref datetime_module = lookup_global(scope, c.datetime);
    Ref datetime_type = get_attribute(datetime_module, c.datetime);
    const bool standard_type =
        is_standard_datetime_type(scope.state->datetime, datetime_type.get());
    Ref arguments_in_order[] = {
        argument_value(month, standard_type),  argument_value(day, standard_type),
        argument_value(hour, standard_type),   argument_value(minute, standard_type),
        argument_value(second, standard_type), argument_value(microsecond, standard_type)};
    return call(datetime_type, {year, arguments_in_order[0], arguments_in_order[1],
                                arguments_in_order[2], arguments_in_order[3],
                                arguments_in_order[4], arguments_in_order[5]});
}

}  // namespace tallyspan
