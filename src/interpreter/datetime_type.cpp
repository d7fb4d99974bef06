// The standard library's Timestamp type, recognised without running Python
// code, and read and made through its C interface.
#include "interpreter/datetime_type.hpp"

#include "interpreter/lookup.hpp"
#include "interpreter/objects.hpp"

#include <datetime.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace tallyspan {
namespace {

const PyDateTime_CAPI* datetime_api(const DatetimeFacts& facts) {
    return static_cast<const PyDateTime_CAPI*>(facts.api);
}

// Interpreters from 3.6 on keep a `fold` beside the fields, which a naive
// Timestamp made by the constructor has at 0.
template <typename T, typename = void>
struct HasFold : std::false_type {};
template <typename T>
struct HasFold<T, std::void_t<decltype(std::declval<T&>().fold)>> : std::true_type {};

// A naive Timestamp is the type's short shape; the fold, where there is
// one, sits within it, as the type's own constructor writes it.
static_assert(offsetof(_PyDateTime_BaseDateTime, data) + _PyDateTime_DATETIME_DATASIZE <=
              sizeof(_PyDateTime_BaseDateTime));
template <typename T>
constexpr bool fold_fits() {
    if constexpr (HasFold<T>::value) return offsetof(T, fold) < sizeof(_PyDateTime_BaseDateTime);
    return true;
}
static_assert(fold_fits<PyDateTime_DateTime>());

template <typename T>
void clear_fold(T* timestamp) {
    if constexpr (HasFold<T>::value) timestamp->fold = 0;
}

// Whether the running interpreter's type is the one these headers describe
// and allocates as they say: its size, no garbage collection, an allocator.
bool fields_can_be_set(const PyTypeObject* type) {
    return type->tp_basicsize == static_cast<Py_ssize_t>(sizeof(PyDateTime_DateTime)) &&
           !(type->tp_flags & Py_TPFLAGS_HAVE_GC) && type->tp_alloc != nullptr;
}

}  // namespace

void learn_standard_datetime(DatetimeFacts& facts, PyObject* module) {
    if (facts.api != nullptr || module == nullptr || !PyModule_CheckExact(module)) return;
    PyObject* capsule = nullptr;
    if (facts.capsule_key == nullptr ||
        !peek(PyModule_GetDict(module), facts.capsule_key, capsule)) {
        PyErr_Clear();
        return;
    }
    if (capsule == nullptr || !PyCapsule_IsValid(capsule, "datetime.datetime_CAPI")) return;
    facts.api = PyCapsule_GetPointer(capsule, "datetime.datetime_CAPI");
    facts.capsule = Ref::borrow(capsule).release();
    facts.fields_can_be_set = fields_can_be_set(datetime_api(facts)->DateTimeType);
}

bool is_standard_datetime_type(const DatetimeFacts& facts, PyObject* object) {
    return datetime_api(facts) != nullptr &&
           object == reinterpret_cast<PyObject*>(datetime_api(facts)->DateTimeType);
}

bool standard_moment(const DatetimeFacts& facts, PyObject* object, bytes::Moment& moment) {
    const PyDateTime_CAPI* api = datetime_api(facts);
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

Ref new_standard_datetime(const DatetimeFacts& facts, const bytes::Moment& m) {
    const auto* api = static_cast<const PyDateTime_CAPI*>(facts.api);
    // What the constructor does once it has checked the values, which the
    // callers have: the type allocates the short shape, then the hash is
    // marked as not yet computed and the fields are stored, as the type's
    // readers read them.
    if (facts.fields_can_be_set) {
        PyTypeObject* const type = api->DateTimeType;
        Ref made = Ref::steal(type->tp_alloc(type, 0));
        auto* fields = reinterpret_cast<_PyDateTime_BaseDateTime*>(made.get());
        fields->hashcode = -1;
        fields->hastzinfo = 0;
        unsigned char* const data = fields->data;
        data[0] = static_cast<unsigned char>(m.year >> 8);
        data[1] = static_cast<unsigned char>(m.year & 0xff);
        data[2] = static_cast<unsigned char>(m.month);
        data[3] = static_cast<unsigned char>(m.day);
        data[4] = static_cast<unsigned char>(m.hour);
        data[5] = static_cast<unsigned char>(m.minute);
        data[6] = static_cast<unsigned char>(m.second);
        data[7] = static_cast<unsigned char>(m.microsecond >> 16);
        data[8] = static_cast<unsigned char>((m.microsecond >> 8) & 0xff);
        data[9] = static_cast<unsigned char>(m.microsecond & 0xff);
        clear_fold(reinterpret_cast<PyDateTime_DateTime*>(made.get()));
        return made;
    }
    return Ref::steal(api->DateTime_FromDateAndTime(m.year, m.month, m.day, m.hour, m.minute,
                                                    m.second, m.microsecond, Py_None,
                                                    api->DateTimeType));
}

}  // namespace tallyspan
