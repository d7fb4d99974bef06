// The interpreter's generic operations as the bodies use them: each returns
// an owned result or throws PythonError.
#pragma once

#include "interpreter/ref.hpp"

#include <initializer_list>

namespace tallyspan {

Ref get_attribute(Borrowed object, Borrowed name);

// A call with positional arguments only and no keywords.
Ref call(Borrowed callable, std::initializer_list<Borrowed> arguments);
Ref call_with_tuple(Borrowed callable, Borrowed arguments);

// Attribute lookup, then the call: one step, one reported line.
Ref call_method(Borrowed object, Borrowed name, std::initializer_list<Borrowed> arguments = {});

// Subscription with a small constant index: a list or tuple answers
// directly, another sequence through its item operation, anything else
// through subscription with the integer.
Ref item_at(Borrowed object, Py_ssize_t index);

// `object[start:stop]` with optional bounds (NULL: omitted). On 2.7, simple
// slicing with integer bounds, and a type without it is subscripted with
// `slice_constant` when one is given, else with a new slice object made of
// the bounds; on 3.x, which has no simple slicing, always that subscription.
Ref get_slice(Borrowed object, Borrowed start, Borrowed stop, Borrowed slice_constant = nullptr);

// Integer conversion as the built-in int() does it; an exact int is kept.
Ref to_int(Borrowed value);

// `format % value` for a `str` format.
Ref format_value(Borrowed format, Borrowed value);

bool is_true(Borrowed value);
bool compare(Borrowed left, Borrowed right, int operation);

// One value and a newline to the interpreter's current standard output,
// as its print statement (2.7) or print() (3.x) writes them: "lost
// sys.stdout" when there is none; a soft space first where one is pending;
// nothing at all, and no error, where the stream is None and print()
// writes nothing there.
void print_line(Borrowed value);

// Reads a stream's soft-space flag and clears it in the same operation;
// always false where streams have none.
bool take_soft_space(Borrowed stream);

// Runs the Python handlers of signals that arrived since the last check, as
// the interpreter does between statements; a handler's exception (the
// KeyboardInterrupt of SIGINT) becomes a PythonError.
inline void check_signals() { check(PyErr_CheckSignals()); }

// Whether a byte string (of any subclass) has exactly the bytes of `text`,
// an exact byte string.
bool same_bytes(Borrowed string, Borrowed text);

// Special method lookup on the type, as the `with` statement does it (an
// old-style instance uses ordinary attribute lookup); AttributeError with
// the name when missing.
Ref lookup_special(Borrowed object, Borrowed name);

// Walks an iterable by the iteration protocol; an exact list or tuple is
// walked by index. `next()` gives an empty Ref at the end.
class Iteration {
public:
    explicit Iteration(Borrowed iterable);
    Ref next();

private:
    Ref sequence_;  // an exact list or tuple, walked by index
    Ref iterator_;
    Py_ssize_t index_ = 0;
};

}  // namespace tallyspan
