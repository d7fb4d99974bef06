/*
 * Makes code objects that carry names and a first line but empty bytecode, and sets a frame's
 * current line.
 */
#include "interpreter/code_objects.hpp"

namespace tallyspan {

Ref new_code_object(const CodeObjectParts& parts, PyObject* name, int argument_count,
                    PyObject* local_names, int first_line) {
    // The number of locals is taken from `local_names`, so the count and the tuple agree.
    return Ref::steal(reinterpret_cast<PyObject*>(PyCode_New(
        argument_count, static_cast<int>(PyTuple_GET_SIZE(local_names)), 0,
        CO_OPTIMIZED | CO_NEWLOCALS, parts.empty_bytes, parts.empty_tuple, parts.empty_tuple,
        local_names, parts.empty_tuple, parts.empty_tuple, parts.file_name, name, first_line,
        parts.empty_bytes)));
}

void set_frame_line(PyFrameObject* frame, int line) { frame->f_lineno = line; }

}  // namespace tallyspan
