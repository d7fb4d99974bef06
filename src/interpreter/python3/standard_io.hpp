// The io module's own objects, told apart from look-alikes without running
// Python code. (Shared by the read, python3/file_io.cpp, and the writes,
// python3/text_output.cpp.)
#pragma once

#include "interpreter/lookup.hpp"
#include "interpreter/ref.hpp"

#include <cstring>

namespace tallyspan {

// Whether `object` is of the io module's type `name`. Types whose
// attributes cannot be changed are made only by C code, and the io
// module's own carry these names.
inline bool is_standard_io(PyObject* object, const char* name) {
    PyTypeObject* const type = Py_TYPE(object);
    return (PyType_GetFlags(type) & Py_TPFLAGS_IMMUTABLETYPE) != 0 &&
           std::strcmp(type->tp_name, name) == 0;
}

// Whether the instance attributes of `object` (of a standard io type) leave
// `name` to its type: no own dictionary, or one that holds only exact
// `str` keys and not `name`, so that looking there runs no Python code.
inline bool attribute_is_the_type_s(PyObject* object, PyObject* name) {
    const Py_ssize_t offset = Py_TYPE(object)->tp_dictoffset;
    if (offset <= 0) return false;
    PyObject* const dict = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(object) + offset);
    if (dict == nullptr) return true;
    PyObject* found = nullptr;
    return peek(dict, name, found) && found == nullptr;
}

}  // namespace tallyspan
