// The standard datetime.datetime type.
#pragma once

#include "bytes/log_bytes.hpp"
#include "interpreter/dict_stamp.hpp"
#include "interpreter/ref.hpp"

namespace tallyspan {

// What a module has learnt of the standard datetime type: its C interface,
// from the capsule that the standard module holds (kept, so that the
// interface lives as long as the module that learnt it). Each module keeps
// its own: each interpreter has its own datetime module. (Held by the
// module's state, bodies/module_state.hpp, and handed to each use.)
struct DatetimeFacts {
    PyObject* capsule_key = nullptr;  // the interned "datetime_CAPI", made by the frame
    PyObject* capsule = nullptr;
    const void* api = nullptr;
    // Whether the type's objects can be made by setting their fields, as
    // its constructor does (datetime_type.cpp).
    bool fields_can_be_set = false;
    // The last namespace whose `datetime.datetime` was found to be the
    // standard type without running Python code, the module and the module
    // dictionary it was found through: borrowed, and trusted only while
    // `reached` vouches that the namespace and that dictionary are unchanged
    // (the first keeps the module alive, and the module its dictionary).
    // Zeroed, it vouches for nothing.
    PyObject* reached_from = nullptr;
    PyObject* reached_module = nullptr;
    PyObject* reached_dict = nullptr;
    DictStamp reached;
    // Set when `reached` was found unable to vouch here (where nothing tells
    // a module that a dictionary changed), so that it is no longer tried.
    bool reached_cannot_be_kept = false;
};

// Learns the standard type from `module` when it is the standard datetime
// module, from that module's own dictionary: no import and no lookup that
// anybody could see. The initialisation offers it the module it imported,
// and the fast paths whatever the namespace holds, until one is it.
void learn_standard_datetime(DatetimeFacts& facts, PyObject* module);

// Whether `object` is the standard datetime.datetime type itself, as far as
// it has been learnt. Runs no Python code.
bool is_standard_datetime_type(const DatetimeFacts& facts, PyObject* object);

// The numbers of `object` when it is a naive Timestamp of the standard
// type, whose fields no Python code can change or intercept.
bool standard_moment(const DatetimeFacts& facts, PyObject* object, bytes::Moment& moment);

// A new Timestamp of the standard type, the same object as the type's own
// constructor makes with these values, which it must accept.
Ref new_standard_datetime(const DatetimeFacts& facts, const bytes::Moment& moment);

}  // namespace tallyspan
