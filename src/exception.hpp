// A Python exception taken out of the interpreter, and the two ways the
// module holds one for a while: set aside while other calls run, and shown
// as the exception being handled while __exit__ runs.
#pragma once

#include "python.hpp"

namespace tallyspan {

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
    void normalize() { PyErr_NormalizeException(&type_, &value_, &traceback_); }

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
class ExceptionBeingHandled {
public:
    explicit ExceptionBeingHandled(const FetchedException& exception)
        : state_(PyThreadState_GET()),
          saved_type_(state_->exc_type),
          saved_value_(state_->exc_value),
          saved_traceback_(state_->exc_traceback) {
        Py_XINCREF(exception.type());
        Py_XINCREF(exception.value());
        Py_XINCREF(exception.traceback());
        state_->exc_type = exception.type();
        state_->exc_value = exception.value();
        state_->exc_traceback = exception.traceback();
    }
    ExceptionBeingHandled(const ExceptionBeingHandled&) = delete;
    ExceptionBeingHandled& operator=(const ExceptionBeingHandled&) = delete;
    ~ExceptionBeingHandled() {
        PyObject* type = state_->exc_type;
        PyObject* value = state_->exc_value;
        PyObject* traceback = state_->exc_traceback;
        state_->exc_type = saved_type_;
        state_->exc_value = saved_value_;
        state_->exc_traceback = saved_traceback_;
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    }

private:
    PyThreadState* state_;
    PyObject* saved_type_;
    PyObject* saved_value_;
    PyObject* saved_traceback_;
};

}  // namespace tallyspan
