#include "interpreter/code_objects.hpp"

namespace tallyspan {

bool add_frame_to_traceback(PyObject* code, PyObject* globals, int line) {
    PyFrameObject* frame;
    {
        // Built with the exception put aside, so that building the frame
        // neither sees nor clobbers it.
        ExceptionSetAside pending;
        frame = PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code), globals,
                            nullptr);
        if (frame == nullptr) {
            PyErr_Clear();
            return false;
        }
    }
    set_frame_line(frame, line);
    PyTraceBack_Here(frame);
    Py_DECREF(frame);
    return true;
}

}  // namespace tallyspan
