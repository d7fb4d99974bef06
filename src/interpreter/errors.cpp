/*
 * Sets a Python exception and throws PythonError in one step, so that C++ unwinding carries the
 * failure up to a boundary. There set_pending_from_current_exception turns whatever was caught
 * back into a pending Python exception for the interpreter to find.
 */
#include "interpreter/errors.hpp"

#include "interpreter/objects.hpp"

#include <cerrno>
#include <cstdarg>
#include <new>

namespace tallyspan {

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PythonError{};
}

void raise_object(PyObject* type, PyObject* value) {
    PyErr_SetObject(type, value);
    throw PythonError{};
}

void raise_format(PyObject* type, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    Ref message = format_text_v(format, arguments);
    va_end(arguments);
    raise_object(type, message.get());
}

void raise_errno(PyObject* type, int error) {
    // PyErr_SetFromErrno takes the number from errno; for EINTR it runs signal handlers first, and
    // an exception of theirs stays pending instead.
    errno = error;
    PyErr_SetFromErrno(type);
    throw PythonError{};
}

void raise_no_memory() {
    PyErr_NoMemory();
    throw PythonError{};
}

void raise_name_error(PyObject* name) {
    // Replaces whatever the failed lookup raised.
    PyErr_Clear();
    Ref message = format_text("name '%.200s' is not defined", text_of(name));
    if (!capability::name_error_name) raise_object(PyExc_NameError, message.get());
    // As the interpreter's own NameError, for the tools that read `name`.
    Ref error = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_NameError, message.get(), nullptr));
    check(PyObject_SetAttrString(error.get(), "name", name));
    raise_object(PyExc_NameError, error.get());
}

void raise_unbound_local(const char* name) {
    raise_format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment", name);
}

void set_pending_from_current_exception() noexcept {
    try {
        // Rethrows the exception being handled to sort it by type, so this must run within a catch
        // handler; with none active, the throw ends the process.
        throw;
    } catch (const PythonError&) {
        // Already pending.
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "log.tallyspan: unexpected C++ exception");
    }
}

}  // namespace tallyspan
