// The standard datetime.datetime type.
#pragma once

#include "bytes/log_bytes.hpp"
#include "interpreter/ref.hpp"

namespace tallyspan {

// Learns the standard type from `module` when it is the standard datetime
// module, from that module's own dictionary: no import and no lookup that
// anybody could see. The initialisation offers it the module it imported,
// and the fast paths whatever the namespace holds, until one is it.
void learn_standard_datetime(PyObject* module);

// Whether `object` is the standard datetime.datetime type itself, as far as
// it has been learnt. Runs no Python code.
bool is_standard_datetime_type(PyObject* object);

// The numbers of `object` when it is a naive Timestamp of the standard
// type, whose fields no Python code can change or intercept.
bool standard_moment(PyObject* object, bytes::Moment& moment);

// A new Timestamp of the standard type; the type's own constructor with
// these (accepted) values makes the same object.
Ref new_standard_datetime(const bytes::Moment& moment);

}  // namespace tallyspan
