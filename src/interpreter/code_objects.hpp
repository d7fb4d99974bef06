// Code objects without instructions, for introspection and for traceback
// entries, and the frame of a traceback entry. A 3.x interpreter's code
// objects change their layout from one minor version to the next, and its
// frames' fields are not ours to set (python2/code_objects.cpp,
// python3/code_objects.cpp).
#pragma once

#include "interpreter/ref.hpp"

namespace tallyspan {

// What every code object of the module shares.
struct CodeObjectParts {
    PyObject* empty_tuple;
    PyObject* empty_bytes;
    PyObject* file_name;
};

// Optimised, with new locals: a frame of such a code object gets no locals
// dictionary, as the entries of compiled functions have none.
Ref new_code_object(const CodeObjectParts& parts, PyObject* name, int argument_count,
                    PyObject* local_names, int first_line);

// Adds a frame of `code` (first line `line`) with `globals` to the
// traceback of the pending exception, its current line `line`. False, with
// an exception of its own pending, when the frame cannot be made.
bool add_frame_to_traceback(PyObject* code, PyObject* globals, int line);

// Makes `line` a new frame's current line where the interpreter takes it
// from the frame; 3.x takes it from the code object's first line.
void set_frame_line(PyFrameObject* frame, int line);

}  // namespace tallyspan
