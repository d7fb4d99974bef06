// The protocols whose C API is a 3.x interpreter's own: slicing as
// subscription with a slice object, integer conversion, subscription by a
// small integer, special method lookup, and the exception being handled.
#include "interpreter/ops.hpp"

namespace tallyspan {

Ref item_at(Borrowed object, Py_ssize_t index) {
    PyObject* const o = object.get();
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
        return Ref::steal(PySequence_GetItem(o, index));
    }
    Ref key = Ref::steal(PyLong_FromSsize_t(index));
    return Ref::steal(PyObject_GetItem(o, key.get()));
}

Ref get_slice(Borrowed object, Borrowed start, Borrowed stop, Borrowed slice_constant) {
    // An object without subscription gets the interpreter's own TypeError
    // ("'...' object is not subscriptable").
    if (slice_constant.get() != nullptr) {
        return Ref::steal(PyObject_GetItem(object.get(), slice_constant.get()));
    }
    Ref slice = Ref::steal(PySlice_New(start.get(), stop.get(), nullptr));
    return Ref::steal(PyObject_GetItem(object.get(), slice.get()));
}

Ref to_int(Borrowed value) {
    if (PyLong_CheckExact(value.get())) return Ref::borrow(value);
    return Ref::steal(PyNumber_Long(value.get()));
}

Ref format_value(Borrowed format, Borrowed value) {
    return Ref::steal(PyUnicode_Format(format.get(), value.get()));
}

Ref lookup_special(Borrowed object, Borrowed name) {
    PyTypeObject* type = Py_TYPE(object.get());
    Ref found = Ref::borrow(_PyType_Lookup(type, name.get()));
    if (!found) raise_object(PyExc_AttributeError, name.get());
    descrgetfunc bind = Py_TYPE(found.get())->tp_descr_get;
    if (bind == nullptr) return found;
    return Ref::steal(bind(found.get(), object.get(), reinterpret_cast<PyObject*>(type)));
}

bool take_soft_space(Borrowed) { return false; }

ExceptionBeingHandled::ExceptionBeingHandled(const FetchedException& exception) {
    PyErr_GetExcInfo(&saved_type_, &saved_value_, &saved_traceback_);
    PyErr_SetExcInfo(Ref::borrow(exception.type()).release(),
                     Ref::borrow(exception.value()).release(),
                     Ref::borrow(exception.traceback()).release());
}

ExceptionBeingHandled::~ExceptionBeingHandled() {
    PyErr_SetExcInfo(saved_type_, saved_value_, saved_traceback_);
}

}  // namespace tallyspan
