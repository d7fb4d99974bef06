// The module's one error convention, and the ways it holds an exception.
//
// Inside the module every interpreter call that fails throws `PythonError`,
// which only means "a Python exception is pending". Raising one of our own
// goes through the helpers below, which set it and throw in one step. The
// boundaries that the interpreter calls (the function type's call slot, the
// init entry, the program's main) are noexcept: one try around each turns
// whatever escaped into the pending exception.
#pragma once

#include "interpreter/capabilities.hpp"

namespace tallyspan {

struct PythonError {};

// A new reference from the API, or NULL with an exception pending.
inline PyObject* check(PyObject* result) {
    if (result == nullptr) throw PythonError{};
    return result;
}

// A status from the API: -1 with an exception pending.
inline int check(int status) {
    if (status == -1) throw PythonError{};
    return status;
}

// An API call reported its failure some other way, with its exception set.
[[noreturn]] inline void throw_pending() { throw PythonError{}; }

[[noreturn]] void raise(PyObject* type, const char* message);
[[noreturn]] void raise_object(PyObject* type, PyObject* value);
[[noreturn]] void raise_format(PyObject* type, const char* format, ...);
// The exception of `type` for the C library's `error` number.
[[noreturn]] void raise_errno(PyObject* type, int error);
[[noreturn]] void raise_no_memory();
// NameError "name '...' is not defined", for a name that is a `str`; its
// `name` is the name, where NameError has one.
[[noreturn]] void raise_name_error(PyObject* name);
[[noreturn]] void raise_unbound_local(const char* name);

// For the catch-all at a boundary: makes the exception being handled (a
// PythonError, a C++ allocation failure or anything else) the pending
// Python exception.
void set_pending_from_current_exception() noexcept;

// The pending exception (or none), as PyErr_Fetch gives it; held until it
// is restored, and released with the object otherwise.
class FetchedException {
public:
    FetchedException() { PyErr_Fetch(&type_, &value_, &traceback_); }
    FetchedException(const FetchedException&) = delete;
    FetchedException& operator=(const FetchedException&) = delete;
    ~FetchedException() {
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
    }

    // The value made an instance of the type, as an `except` clause sees it.
    // Where instances carry their traceback, this one does too, as a caught
    // exception does.
    void normalize() {
        PyErr_NormalizeException(&type_, &value_, &traceback_);
#if TALLYSPAN_HAS_EXCEPTION_TRACEBACK
        if (value_ != nullptr && traceback_ != nullptr) {
            PyException_SetTraceback(value_, traceback_);
        }
#endif
    }

    // Makes it the pending exception again, handing the references back.
    void restore() {
        PyErr_Restore(type_, value_, traceback_);
        type_ = value_ = traceback_ = nullptr;
    }

    PyObject* type() const { return type_; }
    PyObject* value() const { return value_; }
    PyObject* traceback() const { return traceback_; }

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// The pending exception set aside for a scope (while a traceback entry is
// built, or a local is destroyed) and put back when it ends, so that what
// runs meanwhile neither sees nor replaces it.
class ExceptionSetAside {
public:
    ExceptionSetAside() = default;
    ExceptionSetAside(const ExceptionSetAside&) = delete;
    ExceptionSetAside& operator=(const ExceptionSetAside&) = delete;
    ~ExceptionSetAside() { saved_.restore(); }

private:
    FetchedException saved_;
};

// For a scope, `exception` is what sys.exc_info() reports as being handled,
// as in the interpreter's `with` statement while it calls __exit__.
// (python2/protocols.cpp and python3/protocols.cpp: the thread's state
// differs.)
class ExceptionBeingHandled {
public:
    explicit ExceptionBeingHandled(const FetchedException& exception);
    ExceptionBeingHandled(const ExceptionBeingHandled&) = delete;
    ExceptionBeingHandled& operator=(const ExceptionBeingHandled&) = delete;
    ~ExceptionBeingHandled();

private:
    PyObject* saved_type_;
    PyObject* saved_value_;
    PyObject* saved_traceback_;
};

}  // namespace tallyspan
