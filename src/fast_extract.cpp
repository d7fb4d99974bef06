// The fast path of extract_datetime_from_line: the header of a byte-string
// line read straight into a standard Timestamp.
//
// The body's statements on an exact byte string run no Python code until
// line 18 (strip, split, slicing and int() of the byte string's own type),
// and their only results that anybody sees are the values handed to
// datetime.datetime. So when the header reads cleanly as plain digits, and
// the name `datetime` leads to the standard type, the same Timestamp can be
// made without the intermediate objects. Anything else declines, and the
// body runs and raises where it must.
#include "fast_paths.hpp"
#include "functions.hpp"

namespace tallyspan {
namespace {

// The module-name lookup of `name`, when it is answered by the namespace
// dictionary alone; nullptr when the interpreter's lookup must run.
PyObject* plain_global(const Scope& scope, PyObject* name) {
    return PyDict_GetItem(scope.globals, name);
}

}  // namespace

bytes::Span span_of(PyObject* exact_bytes) {
    const char* text = PyString_AS_STRING(exact_bytes);
    return {text, text + PyString_GET_SIZE(exact_bytes)};
}

bool read_moment(const Scope& scope, bytes::Span line, PyObject* year, bytes::Moment& moment) {
    if (!PyInt_CheckExact(year)) return false;
    bytes::HeaderFields fields;
    if (!bytes::read_header(line, fields)) return false;

    // Line 18: `datetime.datetime`, through the namespace and a module's
    // own dictionary, neither of which runs Python code.
    const Constants& c = constants();
    PyObject* module = plain_global(scope, c.datetime);
    if (module == nullptr || !PyModule_CheckExact(module)) return false;
    PyObject* type = PyDict_GetItem(PyModule_GetDict(module), c.datetime);
    if (type == nullptr || !is_standard_datetime_type(type)) return false;

    const long year_value = PyInt_AS_LONG(year);
    if (!bytes::datetime_accepts(year_value, fields)) return false;
    moment = {static_cast<int>(year_value),     static_cast<int>(fields.month),
              static_cast<int>(fields.day),     static_cast<int>(fields.hour),
              static_cast<int>(fields.minute),  static_cast<int>(fields.second),
              static_cast<int>(fields.microsecond)};
    return true;
}

Ref fast_extract_datetime_from_line(Body& body, const Scope& scope, PyObject* const* arguments) {
    PyObject* const line = arguments[0];
    PyObject* const year = arguments[1];
    bytes::Moment moment;
    if (!PyString_CheckExact(line) || !read_moment(scope, span_of(line), year, moment)) return Ref{};
    body.at(18);
    return new_standard_datetime(moment);
}

}  // namespace tallyspan
