// The standard library's Timestamp type, recognised without running Python
// code, and read and made through its C interface.
#include "datetime_type.hpp"

#include <datetime.h>

#include <cstring>

namespace tallyspan {
namespace {

// The standard datetime module's C interface, found once the module is
// loaded. Found through the module table only: looking it up must never
// import anything.
const PyDateTime_CAPI* datetime_api = nullptr;

bool looks_like_standard_type(PyObject* object) {
    if (!PyType_Check(object)) return false;
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(object);
    return !PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) &&
           std::strcmp(type->tp_name, "datetime.datetime") == 0;
}

}  // namespace

bool is_standard_datetime_type(PyObject* object) {
    if (datetime_api == nullptr) {
        if (!looks_like_standard_type(object)) return false;
        if (PyDict_GetItemString(PyImport_GetModuleDict(), "datetime") == nullptr) return false;
        void* api = PyCapsule_Import(const_cast<char*>("datetime.datetime_CAPI"), 1);
        if (api == nullptr) {
            PyErr_Clear();
            return false;
        }
        datetime_api = static_cast<const PyDateTime_CAPI*>(api);
    }
    return object == reinterpret_cast<PyObject*>(datetime_api->DateTimeType);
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
