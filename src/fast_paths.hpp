// What the fast paths share: the standard Timestamp type, and the header of
// a byte-string line read straight into a Timestamp's numbers.
#pragma once

#include "datetime_type.hpp"
#include "log_bytes.hpp"
#include "lookup.hpp"

namespace tallyspan {

bytes::Span span_of(PyObject* exact_bytes);

// What extract_datetime_from_line(line, year), run in `scope`, would
// return for a byte-string line and an exact int year, when that is
// certain to be a standard Timestamp: the header reads cleanly, the name
// `datetime` leads to the standard type through plain dictionaries, and
// the type accepts the values. Otherwise false, having run no Python code.
bool read_moment(const Scope& scope, bytes::Span line, PyObject* year, bytes::Moment& moment);

}  // namespace tallyspan
