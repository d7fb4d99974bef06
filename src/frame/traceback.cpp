// Traceback entries: a frame of the module, with no locals, whose code object
// carries the traceback name and the reported line.
//
// The interpreter prints a traceback entry's line from its frame's code
// object (the first line, as these code objects hold no instructions), so
// every (traceback name, line) pair needs a code object of its own. They are
// made on first use and kept for the life of the process.
#include "frame/traceback.hpp"

#include "bodies/constants.hpp"
#include "bodies/functions.hpp"
#include "interpreter/objects.hpp"
#include "interpreter/ops.hpp"

#include <utility>

#include <array>

namespace tallyspan {
namespace {

constexpr int entry_count = function_count + 1;  // and the initialisation

std::array<std::array<PyObject*, highest_line + 1>, entry_count> entry_codes{};

// A borrowed code object for the pair, or NULL (with an exception set) when
// one cannot be made.
PyObject* entry_code(Entry entry, int line) {
    if (line < 0 || line > highest_line) {
        PyErr_SetString(PyExc_SystemError, "traceback line out of range");
        return nullptr;
    }
    PyObject*& code = entry_codes[static_cast<int>(entry)][line];
    if (code == nullptr) {
        try {
            code = new_code_object(new_text(traceback_name(entry)).get(), 0, constants().empty_tuple,
                                   line).release();
        } catch (const PythonError&) {
            return nullptr;
        }
    }
    return code;
}

}  // namespace

// Optimised, with new locals: a frame of such a code object gets no locals
// dictionary, as the entries of compiled functions have none.
#if PY_MAJOR_VERSION >= 3
// A 3.x interpreter's code objects change their layout from one minor
// version to the next; the stable way to a code object of our own is its
// empty one, with the parameters put in by its `replace` method.
Ref new_code_object(PyObject* name, int argument_count, PyObject* local_names, int first_line) {
    const Constants& c = constants();
    Ref code = Ref::steal(reinterpret_cast<PyObject*>(
        PyCode_NewEmpty(text_of(c.source_file_name), text_of(name), first_line)));
    Ref replace = get_attribute(code, new_name("replace"));
    Ref changes = Ref::steal(PyDict_New());
    const std::pair<const char*, Ref> fields[] = {
        {"co_argcount", new_int(argument_count)},
        {"co_nlocals", new_int(PyTuple_GET_SIZE(local_names))},
        {"co_varnames", Ref::borrow(local_names)},
        {"co_flags", new_int(CO_OPTIMIZED | CO_NEWLOCALS)},
    };
    for (const auto& [field, value] : fields) check(PyDict_SetItemString(changes.get(), field, value.get()));
    return Ref::steal(PyObject_Call(replace.get(), c.empty_tuple, changes.get()));
}
#else
Ref new_code_object(PyObject* name, int argument_count, PyObject* local_names, int first_line) {
    const Constants& c = constants();
    return Ref::steal(reinterpret_cast<PyObject*>(PyCode_New(
        argument_count, static_cast<int>(PyTuple_GET_SIZE(local_names)), 0,
        CO_OPTIMIZED | CO_NEWLOCALS, c.empty_bytes, c.empty_tuple, c.empty_tuple, local_names,
        c.empty_tuple, c.empty_tuple, c.source_file_name, name, first_line, c.empty_bytes)));
}
#endif

void add_traceback_entry(Entry entry, int line, PyObject* globals) {
    PyFrameObject* frame = nullptr;
    {
        // The code object and the frame are built with the exception put
        // aside, so that building them neither sees nor clobbers it.
        ExceptionSetAside pending;
        PyObject* code = entry_code(entry, line);
        if (code != nullptr) {
            frame = PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code),
                                globals, nullptr);
        }
        PyErr_Clear();
    }
    if (frame == nullptr) return;
#if PY_MAJOR_VERSION < 3
    // On 3.x the frame reports its code object's first line, which is
    // `line` already, and its fields are not ours to set.
    frame->f_lineno = line;
#endif
    PyTraceBack_Here(frame);
    Py_DECREF(frame);
}

}  // namespace tallyspan
