// The protocols whose C API is the 2.7 interpreter's own: simple slicing,
// integer conversion, subscription by a small integer, special method
// lookup with old-style instances, and the exception being handled.
#include "interpreter/ops.hpp"

namespace tallyspan {
namespace {

// The interpreter accepts these as simple-slice bounds.
bool is_index(PyObject* bound) {
    // Null is a bound left out of the slice; it passes here so that get_slice keeps its default
    // for that side.
    return bound == nullptr || PyInt_Check(bound) || PyLong_Check(bound) || PyIndex_Check(bound);
}

}  // namespace

Ref item_at(Borrowed object, Py_ssize_t index) {
    PyObject* const o = object.get();
    PySequenceMethods* sequence = Py_TYPE(o)->tp_as_sequence;
    // A type without sq_item, such as dict, needs the index as an int key object; the others are
    // spared making one.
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
    // A bound of some other type, say a string, skips this branch and reaches the mapping's
    // subscript inside a slice object.
    if (sequence != nullptr && sequence->sq_slice != nullptr && is_index(start.get()) &&
        is_index(stop.get())) {
        Py_ssize_t low = 0;
        Py_ssize_t high = PY_SSIZE_T_MAX;
        // The conversion clips integers too large for Py_ssize_t rather than failing, so an error
        // here comes from a bound's own __index__.
        if (start.get() != nullptr && !_PyEval_SliceIndex(start.get(), &low)) throw_pending();
        if (stop.get() != nullptr && !_PyEval_SliceIndex(stop.get(), &high)) throw_pending();
        // A negative bound has the length added once; one that is still
        // negative then becomes 0, so that the type's own slicing (a
        // __getslice__ of Python code, say) never sees a negative bound.
        if ((low < 0 || high < 0) && sequence->sq_length != nullptr) {
            const Py_ssize_t length = sequence->sq_length(o);
            if (length < 0) throw_pending();
            // With length 5, [-2:] gives low = 3, while [-7:] gives -2 here and 0 below; an
            // untouched high stays PY_SSIZE_T_MAX.
            if (low < 0) low += length;
            if (high < 0) high += length;
        }
        if (low < 0) low = 0;
        if (high < 0) high = 0;
        return Ref::steal(sequence->sq_slice(o, low, high));
    }
    PyMappingMethods* mapping = type->tp_as_mapping;
    if (mapping != nullptr && mapping->mp_subscript != nullptr) {
        // A ready slice object saves building one, but the simple path above reads only start and
        // stop, so both forms have to describe the same bounds.
        if (slice_constant.get() != nullptr) {
            return Ref::steal(mapping->mp_subscript(o, slice_constant.get()));
        }
        Ref slice = Ref::steal(PySlice_New(start.get(), stop.get(), nullptr));
        return Ref::steal(mapping->mp_subscript(o, slice.get()));
    }
    raise_format(PyExc_TypeError, "'%.200s' object is unsliceable", type->tp_name);
}

Ref to_int(Borrowed value) {
    // Subclasses of int, bool among them, take the conversion below, which may also give a long.
    if (PyInt_CheckExact(value.get())) return Ref::borrow(value);
    return Ref::steal(PyNumber_Int(value.get()));
}

Ref format_value(Borrowed format, Borrowed value) {
    return Ref::steal(PyString_Format(format.get(), value.get()));
}

Ref lookup_special(Borrowed object, Borrowed name) {
    // Old-style instances all share one type, so a lookup on the type would miss the methods of
    // their classes.
    if (PyInstance_Check(object.get())) return get_attribute(object, name);
    PyTypeObject* type = Py_TYPE(object.get());
    // _PyType_Lookup gives a borrowed reference and sets no exception; holding our own keeps the
    // attribute alive while its descriptor runs.
    Ref found = Ref::borrow(_PyType_Lookup(type, name.get()));
    if (!found) raise_object(PyExc_AttributeError, name.get());
    // Only types with this flag have a tp_descr_get field to read.
    descrgetfunc bind = PyType_HasFeature(Py_TYPE(found.get()), Py_TPFLAGS_HAVE_CLASS)
                            ? Py_TYPE(found.get())->tp_descr_get
                            : nullptr;
    if (bind == nullptr) return found;
    return Ref::steal(bind(found.get(), object.get(), reinterpret_cast<PyObject*>(type)));
}

bool take_soft_space(Borrowed stream) { return PyFile_SoftSpace(stream.get(), 0) != 0; }

ExceptionBeingHandled::ExceptionBeingHandled(const FetchedException& exception) {
    PyThreadState* state = PyThreadState_GET();
    // The thread state's references move into the saved fields uncounted, and the destructor moves
    // them back, so nested objects must end in reverse order.
    saved_type_ = state->exc_type;
    saved_value_ = state->exc_value;
    saved_traceback_ = state->exc_traceback;
    state->exc_type = Ref::borrow(exception.type()).release();
    state->exc_value = Ref::borrow(exception.value()).release();
    state->exc_traceback = Ref::borrow(exception.traceback()).release();
}

ExceptionBeingHandled::~ExceptionBeingHandled() {
    PyThreadState* state = PyThreadState_GET();
    PyObject* type = state->exc_type;
    PyObject* value = state->exc_value;
    PyObject* traceback = state->exc_traceback;
    state->exc_type = saved_type_;
    state->exc_value = saved_value_;
    state->exc_traceback = saved_traceback_;
    // Released only after the old exception is back, since dropping a last reference can run
    // Python code that looks at the thread state.
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

}  // namespace tallyspan
