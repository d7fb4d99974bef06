// The standard library's Timestamp type, recognised without running Python
// code, and read and made through its C interface.
#include "interpreter/datetime_type.hpp"

#include "interpreter/lookup.hpp"
#include "interpreter/objects.hpp"

#include <datetime.h>

namespace tallyspan {
namespace {

// The standard datetime module's C interface, once a module that holds it
// has been seen. It lives in that extension's static memory, so it stays
// good for the life of the process.
const PyDateTime_CAPI* datetime_api = nullptr;

}  // namespace

void learn_standard_datetime(PyObject* module) {
    if (datetime_api != nullptr || module == nullptr || !PyModule_CheckExact(module)) return;
    static PyObject* const capsule_name = [] {
        try {
            return new_name("datetime_CAPI").release();
        } catch (const PythonError&) {
            return static_cast<PyObject*>(nullptr);
        }
    }();
    PyObject* capsule = nullptr;
    if (capsule_name == nullptr || !peek(PyModule_GetDict(module), capsule_name, capsule)) {
        PyErr_Clear();
        return;
    }
    if (capsule == nullptr || !PyCapsule_IsValid(capsule, "datetime.datetime_CAPI")) return;
    datetime_api = static_cast<const PyDateTime_CAPI*>(
        PyCapsule_GetPointer(capsule, "datetime.datetime_CAPI"));
}

bool is_standard_datetime_type(PyObject* object) {
    return datetime_api != nullptr &&
           object == reinterpret_cast<PyObject*>(datetime_api->DateTimeType);
}

bool standard_moment(PyObject* object, bytes::Moment& moment) {
    if (datetime_api == nullptr ||
        Py_TYPE(object) != datetime_api->DateTimeType ||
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
    return Ref::steal(datetime_api->DateTime_FromDateAndTime(
        m.year, m.month, m.day, m.hour, m.minute, m.second, m.microsecond, Py_None,
        datetime_api->DateTimeType));
}

}  // namespace tallyspan
