/*
 * Recognises a function by its structure, without calling it. The code object's argument count,
 * name, used names and constants are matched first; then `os` is found in the function's globals
 * and `stat` in that module's dictionary. A mismatch at any step, or a lookup that peek declines,
 * gives false.
 */
#include "interpreter/library_functions.hpp"

#include "interpreter/lookup.hpp"
#include "interpreter/objects.hpp"

#include <cstring>

namespace tallyspan {
namespace {

// Whether `function` is the posix module's C function `stat`.
bool is_posix_stat(PyObject* function) {
    if (Py_TYPE(function) != &PyCFunction_Type) return false;
    const PyCFunctionObject* c_function = reinterpret_cast<PyCFunctionObject*>(function);
    Ref posix = new_name("posix");
    // ml_name comes from the C method table, so binding the function to another attribute name
    // does not alter it.
    return std::strcmp(c_function->m_ml->ml_name, "stat") == 0 &&
           c_function->m_module != nullptr && is_same_exact_text(c_function->m_module, posix);
}

// Whether the code object uses these names and no others, and makes no
// function of its own.
bool uses_only(PyCodeObject* code, const char* const (&names)[3]) {
    PyObject* const used = code->co_names;
    // Order counts: `os.stat(filename).st_ctime` gives os, stat, st_ctime, while the parameter is
    // a local and does not appear here.
    if (!PyTuple_CheckExact(used) || PyTuple_GET_SIZE(used) != 3) return false;
    for (Py_ssize_t i = 0; i < 3; ++i) {
        if (!is_same_exact_text(PyTuple_GET_ITEM(used, i), new_name(names[i]))) return false;
    }
    PyObject* const constants = code->co_consts;
    if (!PyTuple_CheckExact(constants)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(constants); ++i) {
        // A nested function keeps its names in its own code object, where the check of co_names
        // would not see them.
        if (PyCode_Check(PyTuple_GET_ITEM(constants, i))) return false;
    }
    return true;
}

}  // namespace

bool is_standard_getctime(PyObject* function) {
    if (Py_TYPE(function) != &PyFunction_Type || PyFunction_GET_CLOSURE(function) != nullptr) {
        return false;
    }
    PyObject* const code = PyFunction_GET_CODE(function);
    if (!PyCode_Check(code)) return false;
    PyCodeObject* const getctime = reinterpret_cast<PyCodeObject*>(code);
    if (getctime->co_argcount != 1 ||
        !is_same_exact_text(getctime->co_name, new_name("getctime")) ||
        !uses_only(getctime, {"os", "stat", "st_ctime"})) {
        return false;
    }
    PyObject* os_module = nullptr;
    if (!peek(PyFunction_GET_GLOBALS(function), new_name("os").get(), os_module) ||
        os_module == nullptr || !PyModule_CheckExact(os_module)) {
        return false;
    }
    PyObject* stat = nullptr;
    return peek(PyModule_GetDict(os_module), new_name("stat").get(), stat) && stat != nullptr &&
           is_posix_stat(stat);
}

}  // namespace tallyspan
