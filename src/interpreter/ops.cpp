/*
 * Performs elementary object operations through the C API, the larger ones built from the smaller:
 * a method call is an attribute lookup followed by a call, and a comparison ends in a truth test.
 * Iteration walks either a sequence by index or an iterator, and an empty Ref marks its end.
 */
#include "interpreter/ops.hpp"

#include "interpreter/capabilities.hpp"

#include <cstring>

namespace tallyspan {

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
        // PyTuple_SET_ITEM steals a reference, so each argument gets one of its own, which
        // release() hands to the tuple.
        PyTuple_SET_ITEM(tuple.get(), position++, Ref::borrow(argument).release());
    }
    return call_with_tuple(callable, tuple);
}

Ref call_method(Borrowed object, Borrowed name, std::initializer_list<Borrowed> arguments) {
    Ref method = get_attribute(object, name);
    return call(method, arguments);
}

bool is_true(Borrowed value) {
    return check(PyObject_IsTrue(value.get())) != 0;
}

bool compare(Borrowed left, Borrowed right, int operation) {
    // The result may be any object, hence the truth test. Identity is no shortcut here: a NaN
    // compared with itself by Py_EQ gives false.
    Ref result = Ref::steal(PyObject_RichCompare(left.get(), right.get(), operation));
    return is_true(result);
}

void print_line(Borrowed value) {
    PyObject* stdout_stream = PySys_GetObject(const_cast<char*>("stdout"));
    if (stdout_stream == nullptr) raise(PyExc_RuntimeError, "lost sys.stdout");
    if (capability::silent_print_to_none && stdout_stream == Py_None) return;
    // Held until the print ends: a write may replace sys.stdout.
    Ref stream = Ref::borrow(stdout_stream);
    if (take_soft_space(stream)) check(PyFile_WriteString(" ", stream.get()));
    // Py_PRINT_RAW writes the str() form rather than the repr(). The newline is a separate write,
    // so if that fails the value has already gone out.
    check(PyFile_WriteObject(value.get(), stream.get(), Py_PRINT_RAW));
    check(PyFile_WriteString("\n", stream.get()));
}

// Both must be byte strings, as the macros check no types. Equal sizes are established first, so
// memcmp stays within both.
bool same_bytes(Borrowed string, Borrowed text) {
    return PyBytes_GET_SIZE(string.get()) == PyBytes_GET_SIZE(text.get()) &&
           std::memcmp(PyBytes_AS_STRING(string.get()), PyBytes_AS_STRING(text.get()),
                       PyBytes_GET_SIZE(text.get())) == 0;
}

Iteration::Iteration(Borrowed iterable) {
    // Exact types only: a subclass may define its own __iter__, which PyObject_GetIter respects.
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
        // With index_ at 2, a list cut to one element ends the walk here, before any read out of
        // bounds.
        if (index_ >= size) return Ref{};
        PyObject* element =
            list ? PyList_GET_ITEM(sequence, index_) : PyTuple_GET_ITEM(sequence, index_);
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
