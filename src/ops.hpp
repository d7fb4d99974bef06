// The interpreter's generic operations as the bodies use them: each returns
// an owned result or throws PythonError.
#pragma once

#include "ref.hpp"

#include <initializer_list>

namespace tallyspan {

Ref get_attribute(PyObject* object, PyObject* name);

// A call with positional arguments only and no keywords.
Ref call(PyObject* callable, std::initializer_list<PyObject*> arguments);
Ref call_with_tuple(PyObject* callable, PyObject* arguments);

// Attribute lookup, then the call: one step, one reported line.
Ref call_method(PyObject* object, PyObject* name, std::initializer_list<PyObject*> arguments = {});

// Subscription with a small constant index: a list or tuple answers
// directly, another sequence through its item operation, anything else
// through subscription with the integer.
Ref item_at(PyObject* object, Py_ssize_t index);

// Simple slicing with optional integer bounds (NULL: omitted), as the
// interpreter slices `object[start:stop]`. A type without simple slicing is
// subscripted with `slice_constant` when one is given, else with a new slice
// object made of the bounds.
Ref get_slice(PyObject* object, PyObject* start, PyObject* stop, PyObject* slice_constant = nullptr);

// Integer conversion as the built-in int() does it; an exact int is kept.
Ref to_int(PyObject* value);

bool is_true(PyObject* value);

// Runs the Python handlers of signals that arrived since the last check, as
// the interpreter does between statements; a handler's exception (the
// KeyboardInterrupt of SIGINT) becomes a PythonError.
inline void check_signals() {
    if (PyErr_CheckSignals() != 0) throw PythonError{};
}
bool compare(PyObject* left, PyObject* right, int operation);

// `line.find(marker) != -1`, taken as a truth value.
bool holds_marker(PyObject* line, PyObject* marker);

// Whether a byte string (of any subclass) has exactly the bytes of `text`,
// an exact byte string.
bool same_bytes(PyObject* string, PyObject* text);

// Special method lookup on the type, as the `with` statement does it (an
// old-style instance uses ordinary attribute lookup); AttributeError with
// the name when missing.
Ref lookup_special(PyObject* object, PyObject* name);

// Walks an iterable by the iteration protocol; an exact list or tuple is
// walked by index. `next()` gives an empty Ref at the end.
class Iteration {
public:
    explicit Iteration(PyObject* iterable);
    Ref next();

private:
    Ref sequence_;  // an exact list or tuple, walked by index
    Ref iterator_;
    Py_ssize_t index_ = 0;
};

}  // namespace tallyspan
