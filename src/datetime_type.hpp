// The standard datetime.datetime type.
#pragma once

#include "log_bytes.hpp"
#include "ref.hpp"

namespace tallyspan {

// Whether `object` is the standard datetime.datetime type itself. Runs no
// Python code and imports nothing.
bool is_standard_datetime_type(PyObject* object);

// The numbers of `object` when it is a naive Timestamp of the standard
// type, whose fields no Python code can change or intercept.
bool standard_moment(PyObject* object, bytes::Moment& moment);

// A new Timestamp of the standard type; the type's own constructor with
// these (accepted) values makes the same object.
Ref new_standard_datetime(const bytes::Moment& moment);

}  // namespace tallyspan
