#include "interpreter/ops.hpp"

#include <cstring>

namespace tallyspan {
namespace {

// The interpreter accepts these as simple-slice bounds.
bool is_index(PyObject* bound) {
    return bound == nullptr || PyInt_Check(bound) || PyLong_Check(bound) || PyIndex_Check(bound);
}

}  // namespace

Ref get_attribute(Borrowed object, Borrowed name) {
    return Ref::steal(PyObject_GetAttr(object.get(), name.get()));
}

Ref call_with_tuple(Borrowed callable, Borrowed arguments) {
    return Ref::steal(PyObject_Call(callable.get(), arguments.get(), nullptr));
}

Ref call(Borrowed callable, std::initializer_list<Borrowed> arguments) {
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(arguments.size())));
    Py_ssize_t position = 0;
    for (Borrowed argument : arguments) {
        PyTuple_SET_ITEM(tuple.get(), position++, Ref::borrow(argument).release());
    }
    return call_with_tuple(callable, tuple);
}

Ref call_method(Borrowed object, Borrowed name, std::initializer_list<Borrowed> arguments) {
    Ref method = get_attribute(object, name);
    return call(method, arguments);
}

Ref item_at(Borrowed object, Py_ssize_t index) {
    PyObject* const o = object.get();
    PySequenceMethods* sequence = Py_TYPE(o)->tp_as_sequence;
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o) ||
        (sequence != nullptr && sequence->sq_item != nullptr)) {
        return Ref::steal(PySequence_GetItem(o, index));
    }
    Ref key = Ref::steal(PyInt_FromSsize_t(index));
    return Ref::steal(PyObject_GetItem(o, key.get()));
}

Ref get_slice(Borrowed object, Borrowed start, Borrowed stop, Borrowed slice_constant) {
    PyObject* const o = object.get();
    PyTypeObject* type = Py_TYPE(o);
    PySequenceMethods* sequence = type->tp_as_sequence;
    if (sequence != nullptr && sequence->sq_slice != nullptr && is_index(start.get()) &&
        is_index(stop.get())) {
        Py_ssize_t low = 0;
        Py_ssize_t high = PY_SSIZE_T_MAX;
        if (start.get() != nullptr && !_PyEval_SliceIndex(start.get(), &low)) throw_pending();
        if (stop.get() != nullptr && !_PyEval_SliceIndex(stop.get(), &high)) throw_pending();
        // Adds the length once to a negative bound, then the type clips.
        return Ref::steal(PySequence_GetSlice(o, low, high));
    }
    PyMappingMethods* mapping = type->tp_as_mapping;
    if (mapping != nullptr && mapping->mp_subscript != nullptr) {
        if (slice_constant.get() != nullptr) {
            return Ref::steal(mapping->mp_subscript(o, slice_constant.get()));
        }
        Ref slice = Ref::steal(PySlice_New(start.get(), stop.get(), nullptr));
        return Ref::steal(mapping->mp_subscript(o, slice.get()));
    }
    raise_format(PyExc_TypeError, "'%.200s' object is unsliceable", type->tp_name);
}

Ref to_int(Borrowed value) {
    if (PyInt_CheckExact(value.get())) return Ref::borrow(value);
    return Ref::steal(PyNumber_Int(value.get()));
}

bool is_true(Borrowed value) {
    return check(PyObject_IsTrue(value.get())) != 0;
}

bool compare(Borrowed left, Borrowed right, int operation) {
    Ref result = Ref::steal(PyObject_RichCompare(left.get(), right.get(), operation));
    return is_true(result);
}

bool same_bytes(Borrowed string, Borrowed text) {
    return PyString_GET_SIZE(string.get()) == PyString_GET_SIZE(text.get()) &&
           std::memcmp(PyString_AS_STRING(string.get()), PyString_AS_STRING(text.get()),
                       PyString_GET_SIZE(text.get())) == 0;
}

Ref lookup_special(Borrowed object, Borrowed name) {
    if (PyInstance_Check(object.get())) return get_attribute(object, name);
    PyTypeObject* type = Py_TYPE(object.get());
    Ref found = Ref::borrow(_PyType_Lookup(type, name.get()));
    if (!found) raise_object(PyExc_AttributeError, name.get());
    descrgetfunc bind = PyType_HasFeature(Py_TYPE(found.get()), Py_TPFLAGS_HAVE_CLASS)
                            ? Py_TYPE(found.get())->tp_descr_get
                            : nullptr;
    if (bind == nullptr) return found;
    return Ref::steal(bind(found.get(), object.get(), reinterpret_cast<PyObject*>(type)));
}

Iteration::Iteration(Borrowed iterable) {
    if (PyList_CheckExact(iterable.get()) || PyTuple_CheckExact(iterable.get())) {
        sequence_ = Ref::borrow(iterable);
    } else {
        iterator_ = Ref::steal(PyObject_GetIter(iterable.get()));
    }
}

Ref Iteration::next() {
    if (sequence_) {
        PyObject* sequence = sequence_.get();
        // The length is read at every step: the walk sees a list that grows
        // or shrinks under it, as the interpreter's own loop does.
        const bool list = PyList_CheckExact(sequence);
        const Py_ssize_t size = list ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence);
        if (index_ >= size) return Ref{};
        PyObject* element = list ? PyList_GET_ITEM(sequence, index_) : PyTuple_GET_ITEM(sequence, index_);
        ++index_;
        return Ref::borrow(element);
    }
    // The iterator clears StopIteration itself; NULL without an exception
    // is the end.
    PyObject* element = PyIter_Next(iterator_.get());
    if (element == nullptr && PyErr_Occurred()) throw_pending();
    return Ref::steal_or_null(element);
}

}  // namespace tallyspan
