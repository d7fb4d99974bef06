// The standard library's Timestamp type, recognised without running Python
// code, and read and made through its C interface.
#include "interpreter/datetime_type.hpp"

#include "interpreter/lookup.hpp"
#include "interpreter/objects.hpp"

#include <datetime.h>

namespace tallyspan {
namespace {

const PyDateTime_CAPI* datetime_api() {
    return static_cast<const PyDateTime_CAPI*>(datetime_facts().api);
}

}  // namespace

void learn_standard_datetime(PyObject* module) {
    DatetimeFacts& facts = datetime_facts();
    if (facts.api != nullptr || module == nullptr || !PyModule_CheckExact(module)) return;
    PyObject* capsule = nullptr;
    if (facts.capsule_key == nullptr || !peek(PyModule_GetDict(module), facts.capsule_key, capsule)) {
        PyErr_Clear();
        return;
    }
    if (capsule == nullptr || !PyCapsule_IsValid(capsule, "datetime.datetime_CAPI")) return;
    facts.api = PyCapsule_GetPointer(capsule, "datetime.datetime_CAPI");
    facts.capsule = Ref::borrow(capsule).release();
}

bool is_standard_datetime_type(PyObject* object) {
    return datetime_api() != nullptr &&
           object == reinterpret_cast<PyObject*>(datetime_api()->DateTimeType);
}

bool standard_moment(PyObject* object, bytes::Moment& moment) {
    const PyDateTime_CAPI* api = datetime_api();
    if (api == nullptr || Py_TYPE(object) != api->DateTimeType ||
        reinterpret_cast<_PyDateTime_BaseTZInfo*>(object)->hastzinfo) {
        return false;
    }
    moment = {PyDateTime_GET_YEAR(object),        PyDateTime_GET_MONTH(object),
              PyDateTime_GET_DAY(object),         PyDateTime_DATE_GET_HOUR(object),
              PyDateTime_DATE_GET_MINUTE(object), PyDateTime_DATE_GET_SECOND(object),
              PyDateTime_DATE_GET_MICROSECOND(object)};
    return true;
}

Ref new_standard_datetime(const bytes::Moment& m) {
    const PyDateTime_CAPI* api = datetime_api();
    return Ref::steal(api->DateTime_FromDateAndTime(m.year, m.month, m.day, m.hour, m.minute,
                                                    m.second, m.microsecond, Py_None,
                                                    api->DateTimeType));
}

}  // namespace tallyspan
