#include "interpreter/code_objects.hpp"

#include "interpreter/objects.hpp"
#include "interpreter/ops.hpp"

#include <utility>

namespace tallyspan {

// The stable way to a code object of our own is the interpreter's empty
// one, with the parameters put in by its `replace` method.
Ref new_code_object(const CodeObjectParts& parts, PyObject* name, int argument_count,
                    PyObject* local_names, int first_line) {
    Ref code = Ref::steal(reinterpret_cast<PyObject*>(
        PyCode_NewEmpty(text_of(parts.file_name), text_of(name), first_line)));
    Ref replace = get_attribute(code, new_name("replace"));
    Ref changes = Ref::steal(PyDict_New());
    const std::pair<const char*, Ref> fields[] = {
        {"co_argcount", new_int(argument_count)},
        {"co_nlocals", new_int(PyTuple_GET_SIZE(local_names))},
        {"co_varnames", Ref::borrow(local_names)},
        {"co_flags", new_int(CO_OPTIMIZED | CO_NEWLOCALS)},
    };
    for (const auto& [field, value] : fields) {
        check(PyDict_SetItemString(changes.get(), field, value.get()));
    }
    return Ref::steal(PyObject_Call(replace.get(), parts.empty_tuple, changes.get()));
}

// The frame reports its code object's first line, which is the line already.
void set_frame_line(PyFrameObject*, int) {}

}  // namespace tallyspan
