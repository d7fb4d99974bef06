// The standard datetime.datetime type.
#pragma once

#include "bytes/log_bytes.hpp"
#include "interpreter/ref.hpp"

namespace tallyspan {

// What a module has learnt of the standard datetime type: its C interface,
// from the capsule that the standard module holds (kept, so that the
// interface lives as long as the module that learnt it). Each module keeps
// its own: each interpreter has its own datetime module. (Held by the
// module's state, frame/module_state.cpp.)
struct DatetimeFacts {
    PyObject* capsule_key = nullptr;  // the interned "datetime_CAPI", made by the frame
    PyObject* capsule = nullptr;
    const void* api = nullptr;
};
DatetimeFacts& datetime_facts();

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
