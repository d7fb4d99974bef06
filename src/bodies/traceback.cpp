// Traceback entries: a frame of the module, with no locals, whose code object
// carries the traceback name and the reported line.
//
// The interpreter prints a traceback entry's line from its frame's code
// object (the first line, as these code objects hold no instructions), so
// every (traceback name, line) pair needs a code object of its own. They are
// made on first use and kept in the module's state.
#include "bodies/body.hpp"
#include "bodies/constants.hpp"
#include "bodies/functions.hpp"
#include "bodies/module_state.hpp"
#include "interpreter/code_objects.hpp"
#include "interpreter/objects.hpp"

namespace tallyspan {
namespace {

// A borrowed code object for the pair, or NULL (with an exception set) when
// one cannot be made.
PyObject* entry_code(ModuleState& state, Entry entry, int line) {
    if (line < 0 || line > highest_line) {
        PyErr_SetString(PyExc_SystemError, "traceback line out of range");
        return nullptr;
    }
    PyObject*& code = state.entry_codes[static_cast<int>(entry)][line];
    if (code == nullptr) {
        try {
            const Constants& c = state.constants;
            const CodeObjectParts parts{c.empty_tuple, c.empty_bytes, c.source_file_name};
            code = new_code_object(parts, new_text(traceback_name(entry)).get(), 0, c.empty_tuple,
                                   line).release();
        } catch (const PythonError&) {
            return nullptr;
        }
    }
    return code;
}

}  // namespace

void add_traceback_entry(ModuleState& state, Entry entry, int line, PyObject* globals) {
    PyObject* code;
    {
        // The code object is built with the exception put aside, so that
        // building it neither sees nor clobbers it.
        ExceptionSetAside pending;
        code = entry_code(state, entry, line);
        PyErr_Clear();
    }
    if (code != nullptr) add_frame_to_traceback(code, globals, line);
}

}  // namespace tallyspan
