/*
 * Wraps interpreter calls so that object results arrive as owned Refs and a failure leaves as
 * PythonError with the Python exception still pending. Arguments are only lent, so the caller
 * keeps them alive during the call. Larger operations are built from smaller ones: holds_marker
 * goes through call_method and compare, and call_method through get_attribute and call. Exact
 * lists and tuples take direct routes, while other types go through their slots or the general
 * protocol. Iteration alone carries state, its position between calls of next().
 */
#include "ops.hpp"

#include "constants.hpp"

#include <cstring>

namespace tallyspan {

Ref get_attribute(PyObject* object, PyObject* name) {
    return Ref::steal(PyObject_GetAttr(object, name));
}

Ref call_with_tuple(PyObject* callable, PyObject* arguments) {
    return Ref::steal(PyObject_Call(callable, arguments, nullptr));
}

Ref call(PyObject* callable, std::initializer_list<PyObject*> arguments) {
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(arguments.size())));
    Py_ssize_t position = 0;
    for (PyObject* argument : arguments) {
        // PyTuple_SET_ITEM steals a reference and the arguments are only lent, so each gets one
        // more first. Otherwise destroying the tuple would drop references that belong to the
        // caller.
        Py_INCREF(argument);
        PyTuple_SET_ITEM(tuple.get(), position++, argument);
    }
    return call_with_tuple(callable, tuple.get());
}

Ref call_method(PyObject* object, PyObject* name, std::initializer_list<PyObject*> arguments) {
    Ref method = get_attribute(object, name);
    return call(method.get(), arguments);
}

Ref item_at(PyObject* object, Py_ssize_t index) {
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
        return Ref::steal(PySequence_GetItem(object, index));
    }
    PySequenceMethods* sequence = Py_TYPE(object)->tp_as_sequence;
    if (sequence != nullptr && sequence->sq_item != nullptr) {
        return Ref::steal(PySequence_GetItem(object, index));
    }
    // A type without sq_item, such as dict, is asked for the integer as a key: index 0 looks up
    // the key 0.
    Ref key = Ref::steal(PyInt_FromSsize_t(index));
    return Ref::steal(PyObject_GetItem(object, key.get()));
}

namespace {

// The interpreter accepts these as simple-slice bounds.
bool is_index(PyObject* bound) {
    return bound == nullptr || PyInt_Check(bound) || PyLong_Check(bound) || PyIndex_Check(bound);
}

}  // namespace

Ref get_slice(PyObject* object, PyObject* start, PyObject* stop, PyObject* slice_constant) {
    PyTypeObject* type = Py_TYPE(object);
    PySequenceMethods* sequence = type->tp_as_sequence;
    // Both bounds must qualify. A None bound sends even a str to the mapping branch, where the
    // type judges the slice object itself.
    if (sequence != nullptr && sequence->sq_slice != nullptr && is_index(start) && is_index(stop)) {
        // These defaults stand for omitted bounds: stop 8 without a start gives 0 to 8.
        // _PyEval_SliceIndex clamps an oversized long and fails only with an exception set.
        Py_ssize_t low = 0;
        Py_ssize_t high = PY_SSIZE_T_MAX;
        if (start != nullptr && !_PyEval_SliceIndex(start, &low)) throw PythonError{};
        if (stop != nullptr && !_PyEval_SliceIndex(stop, &high)) throw PythonError{};
        // Adds the length once to a negative bound, then the type clips.
        return Ref::steal(PySequence_GetSlice(object, low, high));
    }
    PyMappingMethods* mapping = type->tp_as_mapping;
    if (mapping != nullptr && mapping->mp_subscript != nullptr) {
        // The constant replaces start and stop entirely here, so it must describe the same bounds.
        if (slice_constant != nullptr) {
            return Ref::steal(mapping->mp_subscript(object, slice_constant));
        }
        Ref slice = Ref::steal(PySlice_New(start, stop, nullptr));
        return Ref::steal(mapping->mp_subscript(object, slice.get()));
    }
    PyErr_Format(PyExc_TypeError, "'%.200s' object is unsliceable", type->tp_name);
    throw PythonError{};
}

Ref to_int(PyObject* value) {
    // Only an exact int is shared; a subclass instance such as True is converted, giving 1.
    if (PyInt_CheckExact(value)) return Ref::borrow(value);
    return Ref::steal(PyNumber_Int(value));
}

bool is_true(PyObject* value) {
    // PyObject_IsTrue reports failure as -1, which check() throws before it could pass for true.
    return check(PyObject_IsTrue(value)) != 0;
}

bool compare(PyObject* left, PyObject* right, int operation) {
    // A rich comparison may return any object, so its truth is tested separately, and that test
    // can fail too.
    Ref result = Ref::steal(PyObject_RichCompare(left, right, operation));
    return is_true(result.get());
}

bool holds_marker(PyObject* line, PyObject* marker) {
    Ref position = call_method(line, constants().find, {marker});
    // A marker at the very start is found at 0, which differs from -1 and so counts.
    return compare(position.get(), constants().minus_one, Py_NE);
}

bool same_bytes(PyObject* string, PyObject* text) {
    // Equal sizes are established first, so memcmp stays within both buffers, and NUL bytes
    // compare like others. The macros check no types: both must be byte strings.
    return PyString_GET_SIZE(string) == PyString_GET_SIZE(text) &&
           std::memcmp(PyString_AS_STRING(string), PyString_AS_STRING(text),
                       PyString_GET_SIZE(text)) == 0;
}

Ref lookup_special(PyObject* object, PyObject* name) {
    if (PyInstance_Check(object)) return get_attribute(object, name);
    PyTypeObject* type = Py_TYPE(object);
    // _PyType_Lookup returns a borrowed pointer and sets no exception on a miss. The reference
    // taken here keeps the attribute alive while its binding runs.
    Ref found = Ref::borrow(_PyType_Lookup(type, name));
    if (!found) {
        PyErr_SetObject(PyExc_AttributeError, name);
        throw PythonError{};
    }
    // The flag says whether the type structure has tp_descr_get at all. A function binds to the
    // object through it; an attribute without it is returned unbound.
    descrgetfunc bind = PyType_HasFeature(Py_TYPE(found.get()), Py_TPFLAGS_HAVE_CLASS)
                            ? Py_TYPE(found.get())->tp_descr_get
                            : nullptr;
    if (bind == nullptr) return found;
    return Ref::steal(bind(found.get(), object, reinterpret_cast<PyObject*>(type)));
}

Iteration::Iteration(PyObject* iterable) {
    if (PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable)) {
        sequence_ = Ref::borrow(iterable);
    } else {
        iterator_ = Ref::steal(PyObject_GetIter(iterable));
    }
}

Ref Iteration::next() {
    if (sequence_) {
        PyObject* sequence = sequence_.get();
        // The length is read at every step: the walk sees a list that grows
        // or shrinks under it, as the interpreter's own loop does.
        Py_ssize_t size = PyList_CheckExact(sequence) ? PyList_GET_SIZE(sequence)
                                                      : PyTuple_GET_SIZE(sequence);
        if (index_ >= size) return Ref{};
        PyObject* element = PyList_CheckExact(sequence) ? PyList_GET_ITEM(sequence, index_)
                                                        : PyTuple_GET_ITEM(sequence, index_);
        ++index_;
        // The caller gets its own reference, so the element survives even if the list drops it
        // before the next step.
        return Ref::borrow(element);
    }
    // The iterator clears StopIteration itself; NULL without an exception
    // is the end.
    PyObject* element = PyIter_Next(iterator_.get());
    if (element == nullptr && PyErr_Occurred()) throw PythonError{};
    return Ref::steal_or_null(element);
}

}  // namespace tallyspan
