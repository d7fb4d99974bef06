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

bytes::Span span_of(PyObject* exact_bytes) {
    const char* text = PyString_AS_STRING(exact_bytes);
    return {text, text + PyString_GET_SIZE(exact_bytes)};
}

bool read_moment(const Scope& scope, bytes::Span line, PyObject* year, bytes::Moment& moment) {
    if (!PyInt_CheckExact(year) || !bytes::whitespace_is_plain()) return false;
    bytes::HeaderFields fields;
    if (!bytes::read_header(line, fields)) return false;

    // Line 18: `datetime.datetime`, through the namespace and a module's
    // own dictionary, when neither lookup can run Python code (which could
    // also free what the first one found while the second runs). Otherwise
    // the body looks it up, as the only one to do so.
    const Constants& c = constants();
    PyObject* module = nullptr;
    if (!peek(scope.globals, c.datetime, module) || module == nullptr ||
        !PyModule_CheckExact(module)) {
        return false;
    }
    PyObject* type = nullptr;
    if (!peek(PyModule_GetDict(module), c.datetime, type) || type == nullptr) return false;
    learn_standard_datetime(module);
    if (!is_standard_datetime_type(type)) return false;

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
